#include "ScalvernApplication.h"

#include "ErrorBox.h"

TScalvernApplication::TScalvernApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Scalvern"));
    setApplicationDisplayName(QStringLiteral("Scalvern"));
}

bool TScalvernApplication::notify(QObject *receiver, QEvent *event)
{
    bool result = false;
    Guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}
