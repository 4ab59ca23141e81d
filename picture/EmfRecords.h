#pragma once

#include "picture/GdiRecords.h"
#include "picture/LittleEndianReader.h"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <algorithm>

// The fields of the EMF records the player reads, by name: one small view per
// record layout. Offsets count from the record's start, and every read goes
// through the record's LittleEndianReader, so a field beyond a short record
// reads 0; the player still checks counts against the record's size.
namespace emf {

// A record's bytes, for the views of its fields.
class RecordView
{
public:
    explicit RecordView(const LittleEndianReader &record) : m_r(record) {}
    const LittleEndianReader &reader() const { return m_r; }

protected:
    QPointF pointAt(qint64 offset) const { return QPointF(m_r.i32(offset), m_r.i32(offset + 4)); }
    // A RECTL: its left and top corner, then its right and bottom one.
    QRectF rectAt(qint64 offset) const { return QRectF(pointAt(offset), pointAt(offset + 8)); }

    const LittleEndianReader &m_r;
};

// Where a record keeps a bitmap: the offsets and sizes of its BITMAPINFO and
// of its bits, four fields from `at`.
struct DibFields
{
    const LittleEndianReader &r;
    qint64 at;
    qint64 offBmi() const { return r.u32(at); }
    qint64 cbBmi() const { return r.u32(at + 4); }
    qint64 offBits() const { return r.u32(at + 8); }
    qint64 cbBits() const { return r.u32(at + 12); }
};

// EMR_POLYBEZIER to EMR_POLYLINETO, their 16-bit forms and EMR_POLYDRAW:
// bounds, a count, the points (and EMR_POLYDRAW's point types after them).
struct EmrPoints : RecordView
{
    using RecordView::RecordView;
    qint64 count() const { return m_r.u32(24); }
    static constexpr qint64 pointsAt = 28;
    qint64 typesAt(bool small) const { return pointsAt + count() * (small ? 4 : 8); }
};

// EMR_POLYPOLYLINE and EMR_POLYPOLYGON (and 16-bit forms): bounds, the number
// of parts and of points, each part's point count, then the points.
struct EmrPolyPoints : RecordView
{
    using RecordView::RecordView;
    qint64 parts() const { return m_r.u32(24); }
    qint64 totalPoints() const { return m_r.u32(28); }
    static constexpr qint64 countsAt = 32;
    qint64 partPoints(qint64 i) const { return m_r.u32(countsAt + 4 * i); }
    qint64 pointsAt() const { return countsAt + parts() * 4; }
};

// EMRTEXT at `at`, inside EMR_EXTTEXTOUTA/W (at 36) and EMR_POLYTEXTOUTA/W;
// its string and advance offsets count from the record's start.
struct EmrText : RecordView
{
    EmrText(const LittleEndianReader &record, qint64 at) : RecordView(record), m_at(at) {}
    static constexpr qint64 size = 40;
    bool whole() const { return m_r.has(0, m_at + size); }
    QPointF reference() const { return pointAt(m_at); }
    qint64 chars() const { return m_r.u32(m_at + 8); }
    qint64 offString() const { return m_r.u32(m_at + 12); }
    quint32 options() const { return m_r.u32(m_at + 16); }
    QRectF rect() const { return rectAt(m_at + 20); }
    qint64 offDx() const { return m_r.u32(m_at + 36); }

private:
    qint64 m_at;
};

// EMR_POLYTEXTOUTA/W: a header like EMR_EXTTEXTOUTW's, a count, then EMRTEXTs.
struct EmrPolyText : RecordView
{
    using RecordView::RecordView;
    qint64 count() const { return m_r.u32(36); }
    EmrText text(qint64 i) const { return EmrText(m_r, 40 + EmrText::size * i); }
};

// EMR_MASKBLT and EMR_PLGBLT. EMR_MASKBLT: the destination, the raster
// operations, the source origin; EMR_PLGBLT: three destination corners and
// the source rectangle. Then both: the bitmap, the mask's origin and the
// mask, 12 bytes further on in EMR_PLGBLT.
struct EmrMaskedBlt : RecordView
{
    EmrMaskedBlt(const LittleEndianReader &record, quint32 type)
        : RecordView(record), m_parallelogram(type == gdi::EMR_PLGBLT)
    {
    }
    bool parallelogram() const { return m_parallelogram; }
    QPointF dest() const { return pointAt(24); }
    double destWidth() const { return m_r.i32(32); }
    double destHeight() const { return m_r.i32(36); }
    quint32 rop4() const { return m_r.u32(40); }
    QPointF sourceOrigin() const { return pointAt(44); }
    QPointF corner(int i) const { return pointAt(24 + 8 * i); }
    QRectF source() const { return QRectF(m_r.i32(48), m_r.i32(52), m_r.i32(56), m_r.i32(60)); }
    DibFields bitmap() const { return {m_r, 84 + shift()}; }
    QPointF maskOrigin() const { return pointAt(100 + shift()); }
    DibFields mask() const { return {m_r, 112 + shift()}; }

private:
    qint64 shift() const { return m_parallelogram ? 12 : 0; }
    bool m_parallelogram;
};

// EMR_SMALLTEXTOUT: the reference point, the count, the options, then a
// clipping rectangle unless ETO_NO_RECT, then the string.
struct EmrSmallText : RecordView
{
    using RecordView::RecordView;
    QPointF reference() const { return pointAt(8); }
    qint64 chars() const { return m_r.u32(16); }
    quint32 options() const { return m_r.u32(20); }
    static constexpr qint64 clipRectAt = 36;
    QRectF clipRect() const { return rectAt(clipRectAt); }
};

// EMR_CREATEPEN (the object index, a LOGPEN) and EMR_EXTCREATEPEN (the
// object index, a pattern bitmap's fields, a LOGPEN_EX with its brush style
// and its dash and gap lengths).
struct EmrCreatePen : RecordView
{
    EmrCreatePen(const LittleEndianReader &record, bool extended) : RecordView(record), m_extended(extended) {}
    bool extended() const { return m_extended; }
    quint32 index() const { return m_r.u32(8); }
    quint32 style() const { return m_r.u32(m_extended ? 28 : 12); }
    qint32 width() const { return m_r.i32(16); }
    quint32 extendedWidth() const { return m_r.u32(32); }
    quint32 brushStyle() const { return m_r.u32(36); }
    quint32 color() const { return m_r.u32(m_extended ? 40 : 24); }
    qint64 entries() const { return m_r.u32(48); }
    static constexpr qint64 entriesAt = 52;
    quint32 entry(qint64 i) const { return m_r.u32(entriesAt + 4 * i); }

private:
    bool m_extended;
};

// EMR_CREATEBRUSHINDIRECT (a LOGBRUSH) and EMR_CREATEDIBPATTERNBRUSHPT and
// EMR_CREATEMONOBRUSH (a usage, then the bitmap's fields).
struct EmrCreateBrush : RecordView
{
    using RecordView::RecordView;
    quint32 index() const { return m_r.u32(8); }
    quint32 style() const { return m_r.u32(12); }
    quint32 color() const { return m_r.u32(16); }
    quint32 hatch() const { return m_r.u32(20); }
    DibFields pattern() const { return {m_r, 16}; }
};

// EMR_BITBLT, EMR_STRETCHBLT, EMR_ALPHABLEND and EMR_TRANSPARENTBLT: the
// destination, the raster operation (the blend function of EMR_ALPHABLEND,
// the transparent colour of EMR_TRANSPARENTBLT), the source origin, the
// bitmap, and but for EMR_BITBLT the source's size.
struct EmrBlt : RecordView
{
    using RecordView::RecordView;
    QRectF dest() const { return QRectF(m_r.i32(24), m_r.i32(28), m_r.i32(32), m_r.i32(36)); }
    quint32 rop() const { return m_r.u32(40); }
    quint32 transparentColor() const { return m_r.u32(40); }
    QPointF sourceOrigin() const { return pointAt(44); }
    DibFields bitmap() const { return {m_r, 84}; }
    double sourceWidth() const { return m_r.i32(100); }
    double sourceHeight() const { return m_r.i32(104); }
};

// EMR_STRETCHDIBITS and EMR_SETDIBITSTODEVICE: the destination's origin, the
// source rectangle, the bitmap, then EMR_STRETCHDIBITS's raster operation
// and destination size.
struct EmrDibits : RecordView
{
    using RecordView::RecordView;
    QPointF dest() const { return pointAt(24); }
    QRectF source() const { return QRectF(m_r.i32(32), m_r.i32(36), m_r.i32(40), m_r.i32(44)); }
    DibFields bitmap() const { return {m_r, 48}; }
    quint32 rop() const { return m_r.u32(68); }
    double destWidth() const { return m_r.i32(72); }
    double destHeight() const { return m_r.i32(76); }
};

// RGNDATA at `at`: a header (its size, the rectangle count) of at least 32
// bytes, then the rectangles in device units.
struct RgnData : RecordView
{
    RgnData(const LittleEndianReader &record, qint64 at) : RecordView(record), m_at(at) {}
    static constexpr qint64 minimumHeader = 32;
    qint64 at() const { return m_at; }
    qint64 headerSize() const { return std::max<qint64>(minimumHeader, m_r.u32(m_at)); }
    qint64 count() const { return m_r.u32(m_at + 8); }
    QRectF rect(qint64 i) const { return rectAt(m_at + headerSize() + 16 * i); }

private:
    qint64 m_at;
};

// EMR_FILLRGN, EMR_FRAMERGN, EMR_INVERTRGN and EMR_PAINTRGN: bounds, the
// region's size, then (the first two) the brush's index, (EMR_FRAMERGN) the
// frame's width and height, and the region.
struct EmrRegion : RecordView
{
    EmrRegion(const LittleEndianReader &record, quint32 type) : RecordView(record), m_type(type) {}
    qint64 regionSize() const { return m_r.u32(24); }
    quint32 brush() const { return m_r.u32(28); }
    double frameWidth() const { return m_r.i32(32); }
    double frameHeight() const { return m_r.i32(36); }
    RgnData region() const
    {
        return RgnData(m_r, m_type == gdi::EMR_FILLRGN ? 32 : m_type == gdi::EMR_FRAMERGN ? 40 : 28);
    }

private:
    quint32 m_type;
};

// The arcs (EMR_ARC, EMR_ARCTO, EMR_CHORD, EMR_PIE): the box, the start and end points.
struct EmrArc : RecordView
{
    using RecordView::RecordView;
    QRectF box() const { return rectAt(8); }
    QPointF start() const { return pointAt(24); }
    QPointF end() const { return pointAt(32); }
};

// EMR_EXTSELECTCLIPRGN: the region's size, the mode, the region.
struct EmrExtSelectClipRgn : RecordView
{
    using RecordView::RecordView;
    qint64 regionSize() const { return m_r.u32(8); }
    int mode() const { return int(m_r.u32(12)); }
    static constexpr qint64 regionAt = 16;
};

// EMR_GRADIENTFILL: bounds, the counts of vertices and of shapes, the mode,
// the TRIVERTEXes (x, y, 16-bit red, green, blue, alpha), then the shapes:
// rectangles (two vertex indexes) or triangles (three).
struct EmrGradientFill : RecordView
{
    using RecordView::RecordView;
    qint64 vertices() const { return m_r.u32(24); }
    qint64 shapes() const { return m_r.u32(28); }
    quint32 mode() const { return m_r.u32(32); }
    static constexpr qint64 verticesAt = 36, vertexSize = 16;
    QPointF vertex(qint64 i) const { return pointAt(verticesAt + vertexSize * i); }
    QColor vertexColor(qint64 i) const
    {
        const qint64 at = verticesAt + vertexSize * i + 8;
        return QColor(m_r.u16(at) >> 8, m_r.u16(at + 2) >> 8, m_r.u16(at + 4) >> 8);
    }
    qint64 shapeSize() const { return mode() == gdi::GRADIENT_FILL_TRIANGLE ? 12 : 8; }
    qint64 shapesAt() const { return verticesAt + vertices() * vertexSize; }
    quint32 corner(qint64 shape, int i) const { return m_r.u32(shapesAt() + shapeSize() * shape + 4 * i); }
};

} // namespace emf
