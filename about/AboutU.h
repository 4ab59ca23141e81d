#pragma once

#include <QDialog>
#include <QLabel>

#include <functional>

class QPushButton;
class QUrl;

// A label that reports a left click (press and release on it) to its one
// handler, the sender first.
class TClickLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    std::function<void(QObject *sender)> OnClick;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

// The modal about box: the program's name with a shadowed title, its maker and
// two links handed to the desktop's open service.
class TAboutF : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutF(QWidget *owner);

    // Hands a link to the desktop; replaceable so tests can watch the calls.
    // Its result is not examined.
    static std::function<bool(const QUrl &)> urlOpener;

    // The controls read after they are made; the title, its shadow, the
    // maker and the date are only placed.
    QLabel *IconI = nullptr;
    TClickLabel *Label4 = nullptr;
    TClickLabel *Label5 = nullptr;
    QPushButton *OkBB = nullptr;

private:
    void createControls();
    void FormCreate();
    void Label4Click(QObject *sender);
    void Label5Click(QObject *sender);
    void OpenLink(const QString &Link);
};
