/*
 * Completes a message's punctuation and shows it in a modal box that blocks the caller until
 * closed.
 */
#include "controls/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

QString errorBoxText(const QString &message)
{
    // Empty text must return before back() reads it; "Done!" stays as it is, "Why?" becomes
    // "Why?.".
    if (message.isEmpty() || message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}

void showErrorBox(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    errorBoxText(message), QMessageBox::Ok, QApplication::activeWindow());
    // Messages carry file names and system texts, never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
