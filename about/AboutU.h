#pragma once

#include <QDialog>

// The modal about box: the program's name with a shadowed title, its maker and
// two links handed to the desktop's open service.
class TAboutF : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutF(QWidget *owner);
};
