#pragma once

#include <QString>

#include <exception>

// The one place that shows a failure to the user: a modal box captioned with the
// application's title (its name), a stop icon and an OK button.

// The message as the box shows it: a full stop is appended unless the text is
// empty or already ends in a character whose code is 46 ('.') or less.
QString errorBoxText(const QString &message);

void ShowErrorBox(const QString &message);

// Runs a handler so that no exception unwinds through Qt: a failure ends the
// handler and is shown in the error box; the event loop goes on.
template <class F>
void Guarded(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromUtf8(e.what()));
    }
}
