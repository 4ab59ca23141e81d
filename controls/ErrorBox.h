#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <utility>

class QObject;

// The one place that shows a failure to the user: a modal box captioned with the
// application's title (its name), a stop icon and an OK button.

// The message as the box shows it: a full stop is appended unless the text is
// empty or already ends in a character whose code is 46 ('.') or less.
QString errorBoxText(const QString &message);

void showErrorBox(const QString &message);

// Runs a handler so that no exception unwinds through Qt: a failure ends the
// handler and is shown in the error box; the event loop goes on.
template <class F>
void runGuarded(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        showErrorBox(QString::fromUtf8(e.what()));
    }
}

// The adaptors through which every callback and signal of a window is wired:
// each returns a function that runs the handler inside runGuarded, so a failure
// stops at the handler instead of unwinding through the control that called it.

// A member handler, called with the callback's own arguments.
template <class T, class... Args>
std::function<void(Args...)> guarded(T *object, void (T::*handler)(Args...))
{
    return [object, handler](Args... args) { runGuarded([&] { (object->*handler)(std::forward<Args>(args)...); }); };
}

// A member handler of a Qt signal, told which control sent it.
template <class T>
std::function<void()> guarded(T *object, void (T::*handler)(QObject *), QObject *sender)
{
    return [object, handler, sender] { runGuarded([&] { (object->*handler)(sender); }); };
}

// Any other function object, taking no arguments.
template <class F>
std::function<void()> guarded(F f)
{
    return [f = std::move(f)] { runGuarded(f); };
}
