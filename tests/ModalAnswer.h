#pragma once

// Answers a modal widget from a test, as a user would: while the action that
// opens it runs, a timer looks for QApplication::activeModalWidget(), hands it
// to the answer (which checks it and clicks, types or closes), and closes it
// if the answer left it open.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

// When the modal widget opens: during the action, or possibly after it
// returns (a drop opens its file from a queued call).
enum class ModalOpens { DuringAction, MaybeAfterAction };

// Runs action while the next modal widget of type T is answered; returns
// whether one was. With MaybeAfterAction it waits for one after the action.
template <class T>
[[nodiscard]] bool answerModal(const std::function<void(T *)> &answer, const std::function<void()> &action,
                               ModalOpens opens = ModalOpens::DuringAction)
{
    bool answered = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
        T *modal = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!modal)
            return;
        timer.stop();
        answered = true;
        const QPointer<T> guard(modal);
        answer(modal);
        // A failed check inside the answer must not leave the box open, nor
        // one that refuses to close keep the action from returning.
        if (guard && guard->isVisible())
            guard->close();
        if (auto *dialog = qobject_cast<QDialog *>(guard.data()); dialog && dialog->isVisible())
            dialog->done(-1);
    });
    timer.start(10);
    action();
    if (opens == ModalOpens::DuringAction || answered) {
        timer.stop();
        return answered;
    }
    return QTest::qWaitFor([&] { return answered; });
}
