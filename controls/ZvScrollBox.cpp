#include "controls/ZvScrollBox.h"

#include <QScrollBar>

TzvScrollBox::TzvScrollBox(QWidget *parent)
    : QScrollArea(parent)
{
    watch(horizontalScrollBar());
    watch(verticalScrollBar());
}

// A user action adjusts the slider position first and applies the value
// afterwards; the content moves on valueChanged, through the connection the
// scroll area made before ours. So a step that changes the value reports from
// our later valueChanged slot, and one that changes nothing reports at once.
void TzvScrollBox::watch(QScrollBar *bar)
{
    auto pending = std::make_shared<bool>(false);
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar, pending](int) {
        if (bar->sliderPosition() == bar->value())
            DoScroll();
        else
            *pending = true;
    });
    connect(bar, &QAbstractSlider::valueChanged, this, [this, pending](int) {
        if (*pending) {
            *pending = false;
            DoScroll();
        }
    });
    connect(bar, &QAbstractSlider::sliderReleased, this, [this] { DoScroll(); });
}

void TzvScrollBox::DoScroll()
{
    if (OnScroll)
        OnScroll(this);
}
