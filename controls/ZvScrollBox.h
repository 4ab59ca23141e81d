#pragma once

#include <QScrollArea>

#include <functional>

// A scroll area that reports every scroll step the user makes (arrows, track,
// dragged thumb, wheel, keys) after the new position is in place. Positions
// set in code report nothing. While it holds the keyboard focus a dotted
// frame lies over the edge of its view.
class TzvScrollBox : public QScrollArea
{
    Q_OBJECT

public:
    explicit TzvScrollBox(QWidget *parent = nullptr);

    std::function<void(QObject *sender)> OnScroll;

    // The frame shown while focused; it lies over the view and takes no input.
    QWidget *focusFrame() const { return m_focusFrame; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void watch(QScrollBar *bar);
    void fireScroll();

    QWidget *m_focusFrame = nullptr;
};
