#include "viewer/TextureViewerU.h"

#include <QBrush>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStyle>

#include "controls/BusyCursor.h"
#include "controls/ErrorBox.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Client size: the designed 555 x 502 frame less its border and caption, which
// leaves an image area of 547 x 446 under the 29-pixel tool panel.
constexpr int clientWidth = 547;
constexpr int clientHeight = 475;
constexpr int toolPanelHeight = 29;
constexpr int closePanelWidth = 95;
// The status text a redraw shows; the joins readout keeps clear of it.
const char *const updatingText = "Updatng ...";

// One side of a tile: the piece's side times the scale, truncated toward zero.
// The product is formed in long double (the 64-bit mantissa of x87 on x86-64),
// so a product that is whole in exact arithmetic can come out one less. A side
// under one pixel becomes one, so the tiling always advances.
int truncatedSide(int side, double scale)
{
    const long double product = static_cast<long double>(side) * static_cast<long double>(scale);
    if (!(product >= 1.0L))
        return 1;
    if (product >= static_cast<long double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(product);
}

QImage checkedImage(QImage image)
{
    if (image.isNull())
        throw std::runtime_error("Not enough memory to draw the texture");
    return image;
}

} // namespace

TTextureImage::TTextureImage(QWidget *parent)
    : QWidget(parent)
{
}

void TTextureImage::swapPicture(QImage &image)
{
    m_picture.swap(image);
    update();
}

void TTextureImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_picture);
}

TTextureViewerF::TTextureViewerF(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TextureViewerF"));
    setWindowTitle(QStringLiteral("Texture viewer"));
    QFont formFont = font();
    formFont.setPixelSize(11);
    setFont(formFont);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setLineWidth(1);

    Label1 = new QLabel(QStringLiteral("T&iles"), Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont labelFont = formFont;
    labelFont.setPixelSize(13);
    Label1->setFont(labelFont);
    Label1->move(6, 6);
    Label1->adjustSize();

    TilesSE = new QSpinBox(Panel2);
    TilesSE->setObjectName(QStringLiteral("TilesSE"));
    TilesSE->setGeometry(40, 3, 43, 22);
    TilesSE->setRange(1, 50);
    TilesSE->setValue(2);
    Label1->setBuddy(TilesSE);

    SelectedCB = new QCheckBox(QStringLiteral("Selected"), Panel2);
    SelectedCB->setObjectName(QStringLiteral("SelectedCB"));
    SelectedCB->setGeometry(90, 5, 79, 17);
    SelectedCB->setChecked(true);

    StatusL = new QLabel(QStringLiteral("StatusL"), Panel2);
    StatusL->setObjectName(QStringLiteral("StatusL"));
    StatusL->move(211, 8);
    StatusL->adjustSize();

    SeamsL = new QLabel(Panel2);
    SeamsL->setObjectName(QStringLiteral("SeamsL"));
    SeamsL->setToolTip(QStringLiteral(
        "How much the joins between the tiles stand out: \u2194 where tiles meet left and right, "
        "\u2195 where they meet top and bottom. 1.00: no more than the texture inside the piece; "
        "clearly above 1: the join shows."));

    Panel3 = new QFrame(Panel2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameStyle(QFrame::NoFrame);

    CloseBB = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                              QStringLiteral("&Close"), Panel3);
    CloseBB->setObjectName(QStringLiteral("CloseBB"));
    CloseBB->setGeometry(25, 1, 68, 25);

    TextureImg = new TTextureImage(this);
    TextureImg->setObjectName(QStringLiteral("TextureImg"));
    TextureImg->setAccessibleName(tr("Tiled texture"));

    resize(clientWidth, clientHeight);
    layOutControls();

    connect(TilesSE, &QSpinBox::valueChanged, this, guarded(this, &TTextureViewerF::TilesSEChange));
    connect(SelectedCB, &QCheckBox::clicked, this, guarded(this, &TTextureViewerF::SelectedCBClick));
    connect(CloseBB, &QPushButton::clicked, this, &QWidget::close);

    FormCreate();
}

TTextureViewerF::~TTextureViewerF() = default;

void TTextureViewerF::FormCreate()
{
    m_tiles = 3;
    TilesSE->setValue(3);  // its change handler asks for a redraw, dropped while hidden
    m_sourcePicture = QImage();
    m_tiledBitmap = QImage();
    ShowStatus(QString());
    m_busy = false;
}

void TTextureViewerF::FormResize()
{
    Redraw();
}

void TTextureViewerF::TilesSEChange()
{
    SetTiles(TilesSE->value());
}

void TTextureViewerF::SelectedCBClick()
{
    // Cleared: the current ShownRect is handed in only to be ignored, so the
    // whole picture is tiled.
    SetSelection(SelectedCB->isChecked() ? m_savedSelection : m_shownRect);
}

void TTextureViewerF::SetPicture(const QImage &picture)
{
    // Implicit sharing: the pixels are shared until either side changes them,
    // then the side that writes gets its own buffer.
    m_sourcePicture = picture;
    Redraw();
}

void TTextureViewerF::SetSelection(const QRect &rect)
{
    if (SelectedCB->isChecked()) {
        m_shownRect = rect;
        m_savedSelection = rect;
    } else {
        m_shownRect = QRect(QPoint(0, 0), m_sourcePicture.size());
    }
    Redraw();
}

void TTextureViewerF::SetBusy(bool value)
{
    m_busy = value;
}

void TTextureViewerF::SetTiles(int count)
{
    m_tiles = count;
    Redraw();
}

void TTextureViewerF::ShowStatus(const QString &text)
{
    StatusL->setText(text);
    StatusL->adjustSize();
    // Repaints the label at once and runs what is queued, which may call back
    // into this window. User input waits for the redraw to end: met at the
    // end of a redraw, while Busy is set, a click on the count would be lost.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

std::optional<QRect> TTextureViewerF::CalcTileSize() const
{
    const std::optional<QSize> size = tileSizeFor(TextureImg->size(), m_shownRect.size(), m_tiles);
    if (!size)
        return std::nullopt;
    return QRect(QPoint(0, 0), *size);
}

// The N x N block at scale 1 is BW x BH. If it fits the area W x H in both
// directions it is enlarged by the larger factor, so it fills the area in one
// direction and overflows the other; if not, it is shrunk by the smaller one
// until it fits both and further tiles fill the rest.
std::optional<QSize> TTextureViewerF::tileSizeFor(QSize area, QSize piece, int tiles)
{
    const qint64 blockWidth = qint64(piece.width()) * tiles;
    const qint64 blockHeight = qint64(piece.height()) * tiles;
    if (blockWidth == 0 || blockHeight == 0)
        return std::nullopt;
    const double scaleX = double(area.width()) / double(blockWidth);
    const double scaleY = double(area.height()) / double(blockHeight);
    const bool fits = blockWidth <= area.width() && blockHeight <= area.height();
    const double scale = fits ? std::max(scaleX, scaleY) : std::min(scaleX, scaleY);
    return QSize(truncatedSide(piece.width(), scale), truncatedSide(piece.height(), scale));
}

void TTextureViewerF::Redraw()
{
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    if (m_busy || !CalcTileSize())
        return;

    const TBusyCursor busy;
    ShowStatus(QLatin1String(updatingText));
    m_busy = true;
    const auto finish = qScopeGuard([this] {
        ShowStatus(QString());
        m_busy = false;
    });
    // The events run by ShowStatus may have changed the piece, the count or
    // the area, or finished a whole redraw of their own: size the tiles from
    // the state as it is now, so this redraw does not lay an outdated tiling
    // over a newer one.
    if (const std::optional<QRect> tile = CalcTileSize()) {
        drawTiles(tile->size());
        // Shown before the closing ShowStatus, so a redraw that the events run
        // there manage to complete is not covered by this older one afterwards.
        TextureImg->swapPicture(m_tiledBitmap);
        showSeams();
    }
}

// The joins of the piece just tiled, as numbers: 1.00 where a join looks like
// the texture inside the piece, more where it shows.
void TTextureViewerF::showSeams()
{
    const SeamMeasure seams = m_seamMeter.measure(m_sourcePicture, m_shownRect);
    const QString h = QString::number(seams.horizontal, 'f', 2);
    const QString v = QString::number(seams.vertical, 'f', 2);
    SeamsL->setText(QStringLiteral("Joins \u2194 %1  \u2195 %2").arg(h, v));
    SeamsL->setAccessibleName(QStringLiteral("Joins: left and right %1, top and bottom %2").arg(h, v));
}

// Tiles at the screen's resolution: on a screen of device pixel ratio 2 the
// bitmap has twice the area's pixels each way and the tiles twice the size.
void TTextureViewerF::drawTiles(QSize logicalTile)
{
    const qreal ratio = TextureImg->devicePixelRatioF();
    const auto toDevice = [ratio](int length) { return std::max(1, int(std::lround(length * ratio))); };
    if (TextureImg->size().isEmpty()) {
        m_tiledBitmap = QImage();
        return;
    }
    const QSize area(toDevice(TextureImg->width()), toDevice(TextureImg->height()));
    const QSize tileSize(toDevice(logicalTile.width()), toDevice(logicalTile.height()));
    if (m_tiledBitmap.size() != area)
        m_tiledBitmap = checkedImage(QImage(area, QImage::Format_RGB32));
    // Drawn in device pixels; the ratio is set once the tiles are in.
    m_tiledBitmap.setDevicePixelRatio(1);

    // A tile larger than the area is only ever seen from its top-left corner,
    // at the origin; tiling by the visible part is then the same picture.
    const QSize visible = tileSize.boundedTo(area);
    ScaledTile &last = m_lastTile;
    if (last.tile.isNull() || last.picture != m_sourcePicture.cacheKey() || last.piece != m_shownRect
        || last.tileSize != tileSize || last.visible != visible) {
        last.tile = QImage(); // let the old tile go before the new one is made
        last.tile = scaledPiece(tileSize, visible, area);
        last.picture = m_sourcePicture.cacheKey();
        last.piece = m_shownRect;
        last.tileSize = tileSize;
        last.visible = visible;
    }
    const QImage &tile = last.tile;
    {
        QPainter painter(&m_tiledBitmap);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // A texture brush repeats the tile from the origin: columns at 0, w, 2w, ...
        // and rows at 0, h, 2h, ..., the last ones cut at the edges, at a cost that
        // does not depend on how many tiles there are.
        painter.fillRect(m_tiledBitmap.rect(), QBrush(tile));
    }
    m_tiledBitmap.setDevicePixelRatio(ratio);
}

// The piece scaled once to the tile size, of which only the top-left `visible`
// part is made (device pixels, as `area`). Read straight from the picture: a
// view over its rows, so even the whole of a very large picture is never copied.
QImage TTextureViewerF::scaledPiece(QSize tileSize, QSize visible, QSize area) const
{
    QImage piece;
    const int depth = m_sourcePicture.depth();
    if (m_sourcePicture.rect().contains(m_shownRect) && depth >= 8 && depth % 8 == 0) {
        piece = QImage(m_sourcePicture.constScanLine(m_shownRect.top()) + m_shownRect.left() * (depth / 8),
                       m_shownRect.width(), m_shownRect.height(), m_sourcePicture.bytesPerLine(),
                       m_sourcePicture.format());
        if (m_sourcePicture.format() == QImage::Format_Indexed8)
            piece.setColorTable(m_sourcePicture.colorTable());
    } else {
        // Parts outside the picture read as black.
        piece = m_sourcePicture.copy(m_shownRect);
    }

    if (piece.isNull()) {
        QImage black = checkedImage(QImage(visible, QImage::Format_RGB32));
        black.fill(Qt::black);
        return black;
    }
    if (tileSize.width() <= piece.width() && tileSize.height() <= piece.height()) {
        // Reducing: averaging every source pixel keeps fine patterns from turning
        // into moire. The tile is no larger than the area here. Averaging a large
        // piece straight into a tiny tile runs slower than into one the size of
        // the area, so many small tiles go through that size first and cost no
        // more than one large tile.
        const QSize areaSized = piece.size().scaled(area, Qt::KeepAspectRatio);
        if (areaSized.width() < piece.width() && areaSized.width() > 2 * tileSize.width()
            && areaSized.height() > 2 * tileSize.height())
            piece = checkedImage(piece.scaled(areaSized, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        return checkedImage(piece.scaled(tileSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // Enlarging: each piece pixel becomes a block of copies, as in the zoomed
    // view, so the seams of a pixel texture stay sharp enough to judge. Tile
    // column x shows piece column x * PW / TW (rounded down), rows likewise;
    // only the visible part is made.
    const QImage source = piece.format() == QImage::Format_RGB32 ? piece : piece.convertToFormat(QImage::Format_RGB32);
    QImage tile = checkedImage(QImage(visible, QImage::Format_RGB32));
    std::vector<int> columns(visible.width());
    for (int x = 0; x < visible.width(); ++x)
        columns[x] = int(qint64(x) * source.width() / tileSize.width());
    int lastRow = -1;
    for (int y = 0; y < visible.height(); ++y) {
        const int row = int(qint64(y) * source.height() / tileSize.height());
        auto *out = reinterpret_cast<QRgb *>(tile.scanLine(y));
        if (row == lastRow) {
            std::memcpy(out, tile.constScanLine(y - 1), size_t(visible.width()) * sizeof(QRgb));
            continue;
        }
        const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(row));
        for (int x = 0; x < visible.width(); ++x)
            out[x] = in[columns[x]];
        lastRow = row;
    }
    return tile;
}

void TTextureViewerF::layOutControls()
{
    const int w = width();
    Panel2->setGeometry(0, 0, w, toolPanelHeight);
    const QRect inside = Panel2->contentsRect();
    Panel3->setGeometry(inside.right() + 1 - closePanelWidth, inside.top(), closePanelWidth,
                        inside.height());
    // Right of the space the status text takes while it shows, up to the
    // Close button's panel.
    const int seamsLeft = StatusL->x() + StatusL->fontMetrics().horizontalAdvance(QLatin1String(updatingText)) + 12;
    SeamsL->setGeometry(seamsLeft, StatusL->y() - 2, std::max(0, Panel3->x() - seamsLeft - 4),
                        SeamsL->sizeHint().height());
    TextureImg->setGeometry(0, toolPanelHeight, w, std::max(0, height() - toolPanelHeight));
}

void TTextureViewerF::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutControls();
    runGuarded([&] { FormResize(); });
}

void TTextureViewerF::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The image is not rebuilt while hidden. Catch up once the window is up,
    // from the event loop rather than from inside show().
    if (m_stale)
        QMetaObject::invokeMethod(this, guarded([this] { if (m_stale) Redraw(); }), Qt::QueuedConnection);
}
