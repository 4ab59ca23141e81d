#pragma once

#include "picture/GdiRecords.h"

#include <QByteArrayView>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <QVector>

#include <array>
#include <optional>
#include <variant>
#include <vector>

// 8-bit text in the font's character set (Windows-1252 unless the font says
// otherwise; a symbol font's bytes stay its codes, which text() maps).
QString decodeAnsiText(QByteArrayView bytes, const struct GdiFont &font);

struct GdiPen
{
    quint32 style = gdi::PS_SOLID;  // style, end cap, join and type bits
    double width = 0;               // logical units; 0 draws one device pixel
    QColor color = Qt::black;
    bool cosmetic = false;          // always one device pixel
    QVector<double> dashes;         // PS_USERSTYLE: dash and gap lengths (cosmetic: device pixels, else logical units)
};

struct GdiBrush
{
    quint32 style = gdi::BS_SOLID;
    QColor color = Qt::white;
    quint32 hatch = 0;
    QImage pattern;                 // BS_PATTERN and BS_DIBPATTERN
    bool monochrome = false;        // pattern drawn in the text (dark) and background (light) colours

    // Qt's fill for a BS_HATCHED brush's hatch; an unknown hatch fills solid.
    Qt::BrushStyle hatchStyle() const;
    // The pattern with its dark pixels in fore and its light ones in back.
    QImage recolouredPattern(QColor fore, QColor back) const;
};

struct GdiFont
{
    qint32 height = 0;              // logical units; < 0 character height, > 0 cell height
    qint32 width = 0;
    qint32 escapement = 0;          // tenths of a degree, counterclockwise
    qint32 weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    quint8 charset = 0;
    QString face;
};

// A region already in picture pixels: a set of rectangles.
struct GdiRegion
{
    QRegion region;
};

// The clip region in picture pixels. Saved states share it until it
// changes; an offset moves it without copying its rectangles.
struct GdiClip
{
    QRegion region;
    QPoint offset;
    quint64 id = 0;                 // new for every new region, kept by an offset
    QRegion placed() const { return region.translated(offset); }
    QRect bounds() const { return region.boundingRect().translated(offset); }
};

struct GdiPalette
{
};

using GdiObject = std::variant<std::monostate, GdiPen, GdiBrush, GdiFont, GdiRegion, GdiPalette>;

// Everything SaveDC saves.
struct GdiState
{
    int mapMode = gdi::MM_TEXT;
    QPointF windowOrg{0, 0}, windowExt{1, 1}, viewportOrg{0, 0}, viewportExt{1, 1};
    QTransform world;
    GdiPen pen;
    GdiBrush brush;
    GdiFont font;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    int bkMode = gdi::OPAQUE;
    int polyFillMode = gdi::ALTERNATE;
    int rop2 = gdi::R2_COPYPEN;
    quint32 textAlign = 0;
    double charExtra = 0;           // logical units
    int arcDirection = gdi::AD_COUNTERCLOCKWISE;
    QPointF position;               // current position, logical units
    std::optional<GdiClip> clip;    // none = whole picture
};

// The device context both players draw through: GDI state, the object table
// and the drawing operations, painted onto the picture. All geometry is mapped
// to picture pixels and clamped before it reaches QPainter, which is used with
// an identity transform only.
class MetafileBudget;

class MetafileDevice
{
public:
    // deviceToPicture maps the metafile's device units to picture pixels;
    // devicePerMm gives device units per millimetre for the metric map modes.
    // The budget counts the work of drawing and bounds the memory the
    // device holds; exceeding it throws MetafileBudgetExceeded.
    MetafileDevice(QImage &picture, const QTransform &deviceToPicture, QPointF devicePerMm, MetafileBudget &budget);
    ~MetafileDevice();
    MetafileDevice(const MetafileDevice &) = delete;
    MetafileDevice &operator=(const MetafileDevice &) = delete;

    GdiState &state() { return m_state; }
    QTransform logicalToPicture() const;
    QTransform deviceToPicture() const { return m_deviceToPicture; }

    // Map modes and transforms.
    void setMapMode(int mode);
    void setWindowOrg(QPointF org) { m_state.windowOrg = org; }
    void setWindowExt(QPointF ext);
    void setViewportOrg(QPointF org) { m_state.viewportOrg = org; }
    void setViewportExt(QPointF ext);
    void scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    void setWorldTransform(const QTransform &t);
    void modifyWorldTransform(const QTransform &t, int mode);

    // Object table. Indexes are checked here; a bad one is ignored.
    bool setObject(quint32 index, GdiObject object);
    int firstFreeObject() const;    // lowest free index, -1 when full; constant time
    void selectObject(quint32 index);
    void selectStockObject(quint32 stock);
    void deleteObject(quint32 index);
    const GdiObject *object(quint32 index) const;
    // The object at index when it is a T, else null.
    template <typename T>
    const T *objectAs(quint32 index) const
    {
        const GdiObject *o = object(index);
        return o ? std::get_if<T>(o) : nullptr;
    }

    void saveDC();
    void restoreDC(int which);

    // Drawing, in logical units.
    void moveTo(QPointF p);
    void lineTo(QPointF p);
    void polyline(const QVector<QPointF> &points, bool fromCurrent);
    void polyBezier(const QVector<QPointF> &points, bool fromCurrent);
    void polyDraw(const QVector<QPointF> &points, const QVector<quint8> &types);
    void polygons(const QVector<QVector<QPointF>> &polygons);
    void polylines(const QVector<QVector<QPointF>> &lines);
    void rectangle(const QRectF &box);
    void roundRect(const QRectF &box, QSizeF corner);
    void ellipse(const QRectF &box);
    enum class ArcKind { Arc, ArcTo, Chord, Pie };
    void arc(const QRectF &box, QPointF start, QPointF end, ArcKind kind);
    void angleArc(QPointF center, double radius, double startDeg, double sweepDeg);
    void setPixel(QPointF p, const QColor &color);
    void gradientRect(const QRectF &box, const QColor &from, const QColor &to, bool vertical);
    void gradientTriangle(const QPolygonF &triangle, const QColor &color);
    void patBlt(const QRectF &box, quint32 rop);

    // Paths.
    void beginPath();
    void endPath() { m_inPath = false; }
    void abortPath();
    void closeFigure();
    void fillPath();
    void strokePath();
    void strokeAndFillPath();
    void selectClipPath(int mode);

    // Clipping; regions are in picture pixels.
    void intersectClipRect(const QRectF &box);
    void excludeClipRect(const QRectF &box);
    void combineClip(const QRegion &region, int mode);
    void resetClip() { setClip(std::nullopt); }
    void offsetClip(QPointF logicalDelta);
    void fillRegion(const QRegion &region, const GdiBrush &brush);
    void frameRegion(const QRegion &region, const GdiBrush &brush, double w, double h);
    void invertRegion(const QRegion &region);
    // Rectangles in picture coordinates as one region; spends the work.
    QRegion regionFromRects(const std::vector<QRect> &rects);

    // Text: dx are logical advances per UTF-16 unit (empty for the font's own).
    void text(QPointF reference, const QString &text, const QVector<double> &dx, quint32 options,
              const std::optional<QRectF> &rect);

    // Draws source rectangle src of image into the logical rectangle dest.
    void drawBitmap(const QRectF &dest, const QImage &image, const QRectF &src, quint32 rop);
    // Draws source rectangle src of image through sourceToLogical under two ternary
    // raster operations: foreground where mask (laid like the image) is light,
    // background elsewhere; without a mask the foreground one everywhere.
    // maskOrigin: where the mask's first pixel lies in the image's pixels.
    void maskedBitmap(const QTransform &sourceToLogical, const QImage &image, const QRectF &src, quint8 foreground,
                      quint8 background, const QImage &mask = QImage(), QPointF maskOrigin = {});
    // Fills with the brush the connected area around a point: up to the given
    // colour (border), or where the picture has that colour (surface).
    void floodFill(QPointF logical, const QColor &color, bool surface);
    void flattenPath();
    void widenPath();

    // True once any drawing reached the picture.
    bool drewAnything() const { return m_drew; }

    static QColor colorRef(quint32 value);

private:
    // Sets the painter's antialiasing for its lifetime and then puts back the setting it found.
    class AntialiasingScope
    {
    public:
        AntialiasingScope(QPainter &painter, bool on)
            : m_painter(painter), m_was(painter.testRenderHint(QPainter::Antialiasing))
        {
            m_painter.setRenderHint(QPainter::Antialiasing, on);
        }
        ~AntialiasingScope() { m_painter.setRenderHint(QPainter::Antialiasing, m_was); }
        AntialiasingScope(const AntialiasingScope &) = delete;
        AntialiasingScope &operator=(const AntialiasingScope &) = delete;

    private:
        QPainter &m_painter;
        bool m_was;
    };

    static double clampCoordinate(double v);
    static QPainterPath linesPath(const QVector<QVector<QPointF>> &parts, bool closed);
    void drawShape(const QPainterPath &logical, bool fill, bool stroke);
    // Where a drawing with the pen and brush starts: while a path records,
    // record() adds the drawing to it and nothing is drawn; otherwise the
    // picture path is painted. (A polyline records its points before it has
    // a picture path, so it makes that choice itself.)
    template <typename Record>
    void drawPath(const QPainterPath &picturePath, bool fill, bool stroke, Record &&record)
    {
        if (m_inPath)
            record();
        else
            paintPath(picturePath, fill, stroke);
    }
    // Fills the path with the brush and strokes it with the pen, as asked,
    // under the ROP2's composition (nothing under R2_NOP) and through the clip.
    void paintPath(const QPainterPath &picturePath, bool fill, bool stroke);
    // The path that has recorded, painted once it has ended and then gone.
    void paintRecordedPath(bool fill, bool stroke);
    void fillPicturePath(QPainterPath path, const GdiBrush &brush);
    void fillPicturePathAs(QPainterPath path, const GdiBrush &brush);
    bool needsAliasing(const QPainterPath &path) const;
    double maxPenWidth() const;
    void strokePicturePath(const QPainterPath &path);
    // Counts spent units of recording; false when the path has no room for
    // the elements more, which it then does not take.
    bool pathTakes(qint64 spent, qint64 elements);
    // Adds the picture path to the recording one, as figures of their own.
    void addFigures(const QPainterPath &picturePath);
    void setClip(std::optional<QRegion> clip);
    QRegion rectRegion(const QRectF &logical);
    qint64 clippedArea(const QRect &area) const;
    void spendPixels(const QRectF &pictureBounds, qint64 extra = 0, qint64 weight = 1);
    void spendStroke(const QPainterPath &path, double width);
    void holdBytes(qint64 bytes);
    static qint64 objectBytes(const GdiObject &object);
    void markObject(std::size_t index, bool used);
    // Sets the painter's clip for a drawing that touches no pixel outside
    // extent (picture pixels; a null one for anywhere). False when the clip
    // is too large for the painter at once: it is to be drawn through in the
    // parts given instead, none when the drawing would show nowhere.
    bool applyClip(const QRectF &extent, std::vector<QRegion> &parts);
    // Runs draw() with the painter clipped to the state's clip, once for
    // each part when the clip comes in parts; the parts share no pixel.
    template <typename Draw>
    void clipped(const QRectF &extent, Draw &&draw)
    {
        std::vector<QRegion> parts;
        if (applyClip(extent, parts)) {
            draw();
            return;
        }
        for (const QRegion &part : parts) {
            m_painter.setClipRegion(part);
            draw();
        }
    }
    // The pixels of a band of the picture that the clip leaves, for the paths
    // that write into the picture themselves.
    QRegion clipWithin(const QRect &band);
    // Pixels a stroke of the path with the current pen may touch.
    QRectF strokeExtent(const QPainterPath &path) const;
    bool applyRop();
    QRect perPixelArea(const QRect &area, qint64 extra = 0);
    void blitMasked(const QTransform &sourceToLogical, const QImage &image, const QRectF &src, quint8 foreground,
                    quint8 background, const QImage &mask, QPointF maskOrigin);
    void spendDashes(const QPainterPath &path, const QPen &pen);
    // The brush's pixels over a band: a row per row, or stride 0 for one row for all.
    struct BrushRows
    {
        const QRgb *first;
        int stride;
    };
    BrushRows brushRows(const QRect &band);
    void rasterOp(const QRect &band, const QImage &source, const QImage &mask, quint8 foreground, quint8 background);
    void patternRasterOp(const QPainterPath &picturePath, quint8 op);
    QPen makePen() const;
    void setDashes(QPen &pen) const;
    QFont makeFont(double pixelHeight, double xScale) const;
    // The steps of text(): its opaque box, its layout, its drawing.
    struct TextRun;
    void fillTextBox(const QRectF &logical);
    std::optional<TextRun> layOutText(const QString &text, const QVector<double> &dx, bool glyphs,
                                      const QTransform &logicalToPicture);
    void drawTextRun(const TextRun &run, QPointF origin, const std::optional<QRectF> &clipRect, bool opaqueBox);
    void drawTextUnits(const TextRun &run);
    QPainterPath pictureRect(const QRectF &logical) const;
    static QPainterPath clamped(QPainterPath path);
    QPointF toPicture(QPointF logical) const;
    // The same through a transform already taken, for many points.
    static QPointF toPicture(const QTransform &logicalToPicture, QPointF logical);

    QImage &m_picture;
    MetafileBudget &m_budget;
    QPainter m_painter;
    QTransform m_deviceToPicture;
    QPointF m_devicePerMm;
    GdiState m_state;
    std::vector<GdiState> m_saved;
    std::vector<qint64> m_savedBytes; // clip bytes each saved state added
    std::vector<GdiObject> m_objects;
    // One bit per object slot in use, and one per word of them that is full,
    // so the lowest free slot is found in a fixed number of steps.
    std::array<quint64, 1024> m_usedSlots{};
    std::array<quint64, 16> m_fullWords{};
    qint64 m_heldBytes = 0;         // objects and saved clip regions
    quint64 m_nextClipId = 1;
    bool m_drew = false;
    bool m_inPath = false;
    bool m_figureOpen = false;
    QPainterPath m_path;            // picture pixels
    // Scratch pixels of the per-pixel paths, kept from band to band.
    std::vector<QRgb> m_bandSource, m_bandMask, m_bandBrush;
    // The painter's clip is set again only when the state's clip changed.
    quint64 m_clipGeneration = 1;
    quint64 m_appliedGeneration = 0;
};
