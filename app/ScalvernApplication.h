#pragma once

#include <QApplication>

// The application object with a backstop: an exception that escapes any event
// handler is shown in the error box instead of unwinding through Qt.
class TScalvernApplication : public QApplication
{
public:
    TScalvernApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// Title, icon and font of the program; tests call it on their own application.
void setUpApplication(QApplication &app);
