#include "controls/ZvScrollBox.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

// A dotted rectangle along its own edges, in the text colour; the view under
// it shows through everywhere else.
class TFocusFrame : public QWidget
{
public:
    explicit TFocusFrame(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QPen pen(palette().color(QPalette::WindowText), 0, Qt::DotLine);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

} // namespace

TzvScrollBox::TzvScrollBox(QWidget *parent)
    : QScrollArea(parent)
{
    watch(horizontalScrollBar());
    watch(verticalScrollBar());
    m_focusFrame = new TFocusFrame(this);
    m_focusFrame->hide();
    viewport()->installEventFilter(this);
}

// The frame follows the view, which moves and resizes as the bars come and go.
bool TzvScrollBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        m_focusFrame->setGeometry(viewport()->geometry());
    return QScrollArea::eventFilter(watched, event);
}

void TzvScrollBox::focusInEvent(QFocusEvent *event)
{
    QScrollArea::focusInEvent(event);
    m_focusFrame->setGeometry(viewport()->geometry());
    m_focusFrame->raise();
    m_focusFrame->show();
}

void TzvScrollBox::focusOutEvent(QFocusEvent *event)
{
    QScrollArea::focusOutEvent(event);
    m_focusFrame->hide();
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
            fireScroll();
        else
            *pending = true;
    });
    connect(bar, &QAbstractSlider::valueChanged, this, [this, pending](int) {
        if (*pending) {
            *pending = false;
            fireScroll();
        }
    });
    connect(bar, &QAbstractSlider::sliderReleased, this, [this] { fireScroll(); });
}

void TzvScrollBox::fireScroll()
{
    if (OnScroll)
        OnScroll(this);
}
