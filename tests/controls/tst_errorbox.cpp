/*
 * Checks how an error message is worded and shown, and that guarded turns an exception into a box
 * and passes arguments through to the handler it wraps. Tests that expect a box hand their action
 * to closeNextBox, which reads and accepts the box while the action is still blocked in it, so
 * nobody has to click.
 */
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QTest>

#include "controls/ErrorBox.h"
#include "tests/ModalAnswer.h"

#include <functional>
#include <stdexcept>

// The error box and the guard that shows it.
class TestErrorBox : public QObject
{
    Q_OBJECT

private slots:
    // The box test expects this name as the window title.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Scalvern")); }
    void errorBoxText_data();
    void errorBoxText();
    void boxShowsTheMessageAsWritten();
    void guardedHandlerShowsTheFailureAndReturns();
    void guardedPassesArgumentsOn();

private:
    // Runs action while the next error box is read and closed; returns the
    // box's text, or a null string when none opened.
    static QString closeNextBox(const std::function<void()> &action,
                                const std::function<void(QMessageBox *)> &check = {})
    {
        QString text;
        // The text is copied and check runs before accept, while the box is still open. A null
        // result means no box, which differs from a box with empty text.
        if (!answerModal<QMessageBox>([&](QMessageBox *box) {
                text = box->text();
                if (check)
                    check(box);
                box->accept();
            }, action))
            return QString();
        return text;
    }
};

// A full stop is added after a letter, a digit or a slash, but not after a full stop, a blank, an
// exclamation mark or a quote. An empty message stays empty.
void TestErrorBox::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Stream read error" << "Stream read error.";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("ends in a full stop") << "Done." << "Done.";
    QTest::newRow("ends in a blank") << "Trailing " << "Trailing ";
    QTest::newRow("ends in '!'") << "Oops!" << "Oops!";
    QTest::newRow("ends in '/'") << "a/" << "a/.";
    QTest::newRow("ends in a digit") << "JPEG error #42" << "JPEG error #42.";
    QTest::newRow("ends in a quote") << "Cannot open \"x\"" << "Cannot open \"x\"";
}

void TestErrorBox::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // The leading :: reaches the free function, which the test method of the same name hides.
    QCOMPARE(::errorBoxText(message), shown);
}

void TestErrorBox::boxShowsTheMessageAsWritten()
{
    const QString text = closeNextBox([] { showErrorBox(QStringLiteral("Cannot open <i>x</i>")); },
                                      [](QMessageBox *box) {
        // A failed check returns from this lambda only, so closeNextBox still accepts the box and
        // the test does not hang.
        QCOMPARE(box->windowTitle(), QStringLiteral("Scalvern"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        // Markup in a file name shows as written.
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        // With automatic format detection, the <i> would be read as markup and vanish from the
        // text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    });
    QCOMPARE(text, QStringLiteral("Cannot open <i>x</i>."));
}

void TestErrorBox::guardedHandlerShowsTheFailureAndReturns()
{
    bool failing = true;
    bool after = false;
    const std::function<void()> handler = guarded([&] {
        if (failing)
            throw std::runtime_error("Stream read error");
        after = true;
    });
    QCOMPARE(closeNextBox(handler), QStringLiteral("Stream read error."));
    // The throw skipped the rest of the handler, yet the call itself returned normally.
    QVERIFY(!after);
    // A handler that does not fail shows nothing.
    QVERIFY(closeNextBox(guarded([] {})).isNull());
}

void TestErrorBox::guardedPassesArgumentsOn()
{
    struct Receiver
    {
        QObject *sender = nullptr;
        void length(QObject *from, int &value)
        {
            sender = from;
            value = 42;
        }
        void report(QObject *from) { sender = from; }
    } receiver;
    QObject control;
    int value = 0;
    // The length is written through a reference; if the wrapper passed on a copy, value would stay
    // 0.
    guarded(&receiver, &Receiver::length)(&control, value);
    QCOMPARE(value, 42);
    QCOMPARE(receiver.sender, &control);
    // Cleared so that the next comparison cannot pass on the sender left by the first call.
    receiver.sender = nullptr;
    // Here the sender is bound in advance, and the resulting handler takes no arguments.
    guarded(&receiver, &Receiver::report, &control)();
    QCOMPARE(receiver.sender, &control);
}

QTEST_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
