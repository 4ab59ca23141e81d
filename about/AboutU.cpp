#include "AboutU.h"

TAboutF::TAboutF(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutF"));
    setWindowTitle(QStringLiteral("About Scalvern"));
    resize(342, 116);
}
