#include "ScalvernU.h"

TScalvernF::TScalvernF(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ScalvernF"));
    setWindowTitle(QStringLiteral("Scalvern"));
    resize(547, 405);
}
