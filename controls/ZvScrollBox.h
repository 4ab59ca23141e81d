#pragma once

#include <QScrollArea>

#include <functional>

// A scroll area that reports every scroll step the user makes (arrows, track,
// dragged thumb, wheel, keys) after the new position is in place. Positions
// set in code report nothing.
class TzvScrollBox : public QScrollArea
{
    Q_OBJECT

public:
    explicit TzvScrollBox(QWidget *parent = nullptr);

    std::function<void(QObject *sender)> OnScroll;

private:
    void watch(QScrollBar *bar);
    void DoScroll();
};
