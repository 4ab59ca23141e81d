#include "app/PictureArea.h"

#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>

#include "app/ZoomImage.h"
#include "controls/ErrorBox.h"
#include "controls/ZvRangeSlider.h"
#include "controls/ZvScrollBox.h"

#include <algorithm>
#include <tuple>

namespace {

constexpr int rulerBand = 33; // the rulers' visible strip above and left of the image
// The nudge buttons stop an edge this many picture pixels from the opposite
// one; dragging a thumb can bring them closer.
constexpr int nudgeGap = 5;

void fillWithShadowColour(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QScrollArea *makeRulerBox(QWidget *parent, const char *name, QWidget *&content)
{
    auto *box = new QScrollArea(parent);
    box->setObjectName(QLatin1String(name));
    box->setFrameShape(QFrame::NoFrame);
    box->setWidgetResizable(false);
    box->setFocusPolicy(Qt::NoFocus);
    content = new QWidget;
    content->resize(800, 800); // the designed range, until a picture sets it
    box->setWidget(content);
    return box;
}

// The rulers' stored properties, applied in stored order while loading, so
// positions are taken as they are and the designed bounds stay.
void loadRulerProperties(TzvRangeSlider *ruler, TzvOrientation orientation)
{
    ruler->beginLoading();
    ruler->SetMin(0);
    ruler->SetMax(10);
    ruler->SetMinPosition(0);
    ruler->SetMaxPosition(10);
    ruler->SetOrientation(orientation);
    ruler->endLoading();
}

struct RulerStripNames
{
    const char *panel;
    const char *box;
    const char *ruler;
};

// A ruler strip: a panel in the shadow colour, the scroll box in it that
// moves the ruler with the image (its bar across the ruler never shows), and
// the ruler in the box's content. Returns panel, box, content and ruler.
std::tuple<QWidget *, QScrollArea *, QWidget *, TzvRangeSlider *>
makeRulerStrip(QWidget *parent, RulerStripNames names, TzvOrientation orientation, QSize rulerSize)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(names.panel));
    fillWithShadowColour(panel);
    QWidget *content = nullptr;
    QScrollArea *box = makeRulerBox(panel, names.box, content);
    if (orientation == rsHorizontal)
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    else
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *ruler = new TzvRangeSlider(content);
    ruler->setObjectName(QLatin1String(names.ruler));
    ruler->setGeometry(QRect(QPoint(0, 0), rulerSize));
    loadRulerProperties(ruler, orientation);
    return {panel, box, content, ruler};
}

} // namespace

// Rulers above and left, the zoomed image below and right.
TPictureArea::TPictureArea(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("Panel7"));
    std::tie(HorizP, HorizSB, m_horizContent, HorizRS) =
        makeRulerStrip(this, {"HorizP", "HorizSB", "HorizRS"}, rsHorizontal, QSize(313, 32));
    std::tie(VertP, VertSB, m_vertContent, VertRS) =
        makeRulerStrip(this, {"VertP", "VertSB", "VertRS"}, rsVertical, QSize(50, 225));
    // The rulers' other events are the window's: the edges are its selection.
    for (TzvRangeSlider *ruler : {HorizRS, VertRS}) {
        ruler->OnGetRullerLength = guarded(this, &TPictureArea::RSGetRullerLength);
        ruler->OnBeforeChange = guarded(this, &TPictureArea::RSStoreOldValues);
    }

    TextSB = new TzvScrollBox(this);
    TextSB->setObjectName(QStringLiteral("TextSB"));
    TextSB->setFrameShape(QFrame::NoFrame);
    TextSB->setWidgetResizable(false);
    m_textContent = new QWidget;
    m_textContent->setObjectName(QStringLiteral("TextSBContent"));
    TextSB->setWidget(m_textContent);
    fillWithShadowColour(TextSB->viewport());
    fillWithShadowColour(m_textContent);
    TextSB->OnScroll = guarded(this, &TPictureArea::TextSBScroll);
    Image = new TZoomImage(m_textContent);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(49, 57, 296, 240);

    // Names a screen reader gives the parts; nothing visible.
    HorizRS->setAccessibleName(tr("Left and right edges"));
    VertRS->setAccessibleName(tr("Top and bottom edges"));
    HorizRS->setThumbNames(tr("Left edge"), tr("Right edge"));
    VertRS->setThumbNames(tr("Top edge"), tr("Bottom edge"));
    TextSB->setAccessibleName(tr("Picture"));
}

// The ruler strips and the image keep a 1-pixel right margin, as designed at 438 x 386.
void TPictureArea::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const int areaWidth = std::max(0, width() - rulerBand - 1);
    const int areaHeight = std::max(0, height() - rulerBand);
    HorizP->setGeometry(rulerBand, 0, areaWidth, rulerBand);
    HorizSB->setGeometry(0, 0, areaWidth, 50);
    VertP->setGeometry(0, rulerBand, rulerBand, areaHeight);
    VertSB->setGeometry(0, 0, 49, areaHeight);
    TextSB->setGeometry(rulerBand, rulerBand, areaWidth, areaHeight);
}

void TPictureArea::setPicture(const QImage &picture)
{
    m_picture = picture;
}

void TPictureArea::setZoom(int percent)
{
    m_zoomPercent = percent;
    m_zoomFactor = percent / 100.0;
}

QSize TPictureArea::zoomedSize() const
{
    return QSize(zoomedLength(m_picture.width(), m_zoomFactor), zoomedLength(m_picture.height(), m_zoomFactor));
}

void TPictureArea::showZoomed(const std::function<bool()> &overtaken)
{
    // Until showPicture below the image still stands for the old zoom. The rulers'
    // change events let pending paints run in between (scroll positions pulled
    // back by the new ranges expose parts of it); sampling a large picture for
    // a view about to be replaced would cost as much as the real repaint.
    Image->setUpdatesEnabled(false);
    const auto resume = qScopeGuard([this] { Image->setUpdatesEnabled(true); });

    const QSize zoomed = zoomedSize();
    // The track origins are read inside the rulers' scrolled content, which
    // scrolling does not move, so the layout is the same at any scroll position.
    const int trackLeft = HorizRS->x() + HorizRS->RulerRect().left();
    const int trackTop = VertRS->y() + VertRS->RulerRect().top();
    const int horizontalRange = trackLeft * 2 + zoomed.width();
    const int verticalRange = trackTop * 2 + zoomed.height();

    TextSB->setWidgetResizable(false);

    m_textContent->resize(horizontalRange, m_textContent->height());
    m_horizContent->resize(horizontalRange + 100, 50);
    HorizRS->SetMax(m_picture.width());
    if (overtaken())
        return;
    m_textContent->resize(horizontalRange, verticalRange);
    m_vertContent->resize(49, verticalRange + 100);
    VertRS->SetMax(m_picture.height());
    if (overtaken())
        return;

    Image->showPicture(m_picture, zoomed);
    GuidesReset = true;
    DrawGuides();
    // A smaller range may have pulled the image's scroll positions back
    // without a user step; the rulers follow them here.
    TextSBScroll(this);
}

// A content as large as the box has exactly ranges of 0.
void TPictureArea::clearScrollRanges()
{
    TextSB->setWidgetResizable(true);
    TextSBScroll(this);
}

// One row per edge of the selection: the ruler and the end of it that holds
// the edge, the picture's side along that ruler, and how its guide line is drawn.
struct TPictureArea::EdgeRow
{
    TzvRangeSlider *TPictureArea::*ruler;
    bool maxEnd;
    int (QImage::*side)() const;
    void (TZoomImage::*guide)(int pixel);
};

// Left, right, top, bottom: the order of Edge and of OldPositions.
const TPictureArea::EdgeRow TPictureArea::edgeRows[4] = {
    {&TPictureArea::HorizRS, false, &QImage::width, &TZoomImage::xorColumn},
    {&TPictureArea::HorizRS, true, &QImage::width, &TZoomImage::xorColumn},
    {&TPictureArea::VertRS, false, &QImage::height, &TZoomImage::xorRow},
    {&TPictureArea::VertRS, true, &QImage::height, &TZoomImage::xorRow},
};

int TPictureArea::edgePosition(const EdgeRow &edge) const
{
    const TzvRangeSlider *ruler = this->*edge.ruler;
    return edge.maxEnd ? ruler->MaxPosition() : ruler->MinPosition();
}

void TPictureArea::setEdgePosition(const EdgeRow &edge, int value)
{
    TzvRangeSlider *ruler = this->*edge.ruler;
    if (edge.maxEnd)
        ruler->SetMaxPosition(value);
    else
        ruler->SetMinPosition(value);
}

void TPictureArea::RSStoreOldValues(QObject *)
{
    for (int i = 0; i < 4; ++i)
        OldPositions[i] = edgePosition(edgeRows[i]);
}

void TPictureArea::RSGetRullerLength(QObject *sender, int &value)
{
    if (sender == HorizRS)
        value = zoomedLength(m_picture.width(), m_zoomFactor);
    else if (sender == VertRS)
        value = zoomedLength(m_picture.height(), m_zoomFactor);
}

// Draws an edge's guide line at a ruler position, or removes the one there.
void TPictureArea::xorGuide(const EdgeRow &edge, int position)
{
    const TzvRangeSlider *ruler = this->*edge.ruler;
    (Image->*edge.guide)(ruler->PositionToPixel(position));
}

// Moves only the guide lines whose edge changed: the old line is drawn again
// with exclusive-or, which removes it, and the new one is drawn.
void TPictureArea::DrawGuides()
{
    int current[4];
    for (int i = 0; i < 4; ++i)
        current[i] = edgePosition(edgeRows[i]);
    if (!GuidesReset)
        for (int i = 0; i < 4; ++i)
            if (current[i] != OldPositions[i])
                xorGuide(edgeRows[i], OldPositions[i]);
    for (int i = 0; i < 4; ++i)
        if (current[i] != OldPositions[i] || GuidesReset)
            xorGuide(edgeRows[i], current[i]);
    GuidesReset = false;
}

void TPictureArea::AlignImage()
{
    Image->move(HorizRS->x() + HorizRS->RulerRect().left(), VertRS->y() + VertRS->RulerRect().top());
}

void TPictureArea::TextSBScroll(QObject *)
{
    HorizSB->horizontalScrollBar()->setValue(TextSB->horizontalScrollBar()->value());
    VertSB->verticalScrollBar()->setValue(TextSB->verticalScrollBar()->value());
}

void TPictureArea::nudge(Edge which, bool outward)
{
    const EdgeRow &edge = edgeRows[int(which)];
    const int value = edgePosition(edge);
    const TzvRangeSlider *ruler = this->*edge.ruler;
    // Away from the opposite edge is up for a ruler's max end, down for its min end.
    const int away = edge.maxEnd ? 1 : -1;
    if (outward) {
        const int border = edge.maxEnd ? (m_picture.*edge.side)() : 0;
        if (value * away < border * away)
            setEdgePosition(edge, value + away);
        return;
    }
    const int opposite = edge.maxEnd ? ruler->MinPosition() : ruler->MaxPosition();
    if ((value - opposite) * away > nudgeGap)
        setEdgePosition(edge, value - away);
}
