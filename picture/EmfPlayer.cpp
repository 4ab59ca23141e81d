/*
 * Plays an enhanced metafile by turning its records into calls on a MetafileDevice. playEmf hands
 * emfRecordAt, which finds the records, to playRecords, and EmfPlayer::records() pairs each
 * supported record type with its least size and a handler. Simple handlers read their fields in
 * the table itself; the others wrap the record in a view class and check its counts and offsets
 * before using them. The state that lasts between records, such as the selected objects, mapping
 * and clip, lives in the device, so records must be played in file order.
 */
#include "picture/EmfPlayer.h"

#include "picture/EmfRecords.h"
#include "picture/GdiPlayer.h"
#include "picture/MetafileDib.h"
#include "picture/MetafileRegion.h"
#include "picture/RasterOp.h"

#include <algorithm>

namespace {

using namespace gdi;
using namespace emf;

// The record at pos, or nothing at the end mark or where the records stop
// being whole 32-bit words of at least their own 8-byte header, or run past
// the data: either ends the picture.
std::optional<RecordHeader> emfRecordAt(const LittleEndianReader &all, qint64 pos)
{
    const quint32 type = all.u32(pos);
    // Kept in 64 bits so a huge size stays positive: 0xFFFFFFFC is a multiple of four and passes
    // the first two tests, and is then turned down by has() as longer than the data.
    const qint64 size = all.u32(pos + 4);
    if (size < 8 || size % 4 != 0 || !all.has(pos, size) || type == EMR_EOF)
        return std::nullopt;
    return RecordHeader{type, size};
}

// Holds nothing but a reference to the device, so a handler can leave something for a later record
// only through the device. Field offsets count from the start of the record: 0 is the type, 4 the
// size, and 8 the first field after them.
class EmfPlayer
{
public:
    explicit EmfPlayer(MetafileDevice &device) : m_device(device) {}
    static const RecordTable<EmfPlayer, 128> &records();

private:
    static QPointF point(const LittleEndianReader &r, qint64 offset) { return QPointF(r.i32(offset), r.i32(offset + 4)); }
    // Reads left, top, right and bottom as two corners and leaves them in the order given. Corners
    // (10, 20) and (4, 50) make a rectangle of width -6, so code that needs a positive size must
    // normalise it.
    static QRectF rect(const LittleEndianReader &r, qint64 offset)
    {
        return QRectF(point(r, offset), point(r, offset + 8));
    }
    static QVector<QPointF> points(const LittleEndianReader &r, qint64 offset, qint64 count, bool small);
    void polys(const EmrPoints &v, quint32 type);
    void polyPolys(const EmrPolyPoints &v, quint32 type);
    void polyDraw(const EmrPoints &v, bool small);
    void text(const EmrText &v, bool wide);
    void polyText(const EmrPolyText &v, bool wide);
    void maskBlt(const EmrMaskedBlt &v);
    void smallText(const EmrSmallText &v);
    void createFont(const LittleEndianReader &r);
    void createPen(const EmrCreatePen &v);
    void createBrush(const EmrCreateBrush &v, quint32 type);
    void bitBlt(const EmrBlt &v, quint32 type);
    void dibits(const EmrDibits &v, quint32 type);
    void extSelectClipRgn(const EmrExtSelectClipRgn &v);
    void gradientFill(const EmrGradientFill &v);
    QRegion region(const RgnData &v, qint64 size) const;
    QRegion region(const EmrRegion &v) const { return region(v.region(), v.regionSize()); }
    static QByteArrayView dibInfo(const DibFields &bitmap);
    static QImage dib(const DibFields &bitmap);
    // The six floats are in the order QTransform takes them: the 2 x 2 matrix by rows, then the
    // translation. They fill 24 bytes, which is why EMR_MODIFYWORLDTRANSFORM, whose matrix starts
    // at 8, has its mode at 32.
    static QTransform xform(const LittleEndianReader &r, qint64 offset)
    {
        return QTransform(r.f32(offset), r.f32(offset + 4), r.f32(offset + 8), r.f32(offset + 12),
                          r.f32(offset + 16), r.f32(offset + 20));
    }

    // Not owned; it must outlive the player.
    MetafileDevice &m_device;
};

// Reads count points of two 16-bit or two 32-bit signed numbers. The result is empty when the
// count is zero or the points do not all lie inside the record; it is never a shortened list. The
// count is compared by division first, so the multiplication after it works on a number the record
// could really hold.
QVector<QPointF> EmfPlayer::points(const LittleEndianReader &r, qint64 offset, qint64 count, bool small)
{
    QVector<QPointF> result;
    const qint64 step = small ? 4 : 8;
    if (count <= 0 || count > r.size() / step || !r.has(offset, count * step))
        return result;
    result.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 o = offset + i * step;
        result.append(small ? QPointF(r.i16(o), r.i16(o + 2)) : QPointF(r.i32(o), r.i32(o + 4)));
    }
    return result;
}

// One handler for ten record types. The 16-bit types follow one another in the same order as the
// 32-bit ones, so moving the type by the distance between the two groups lets one switch serve
// both: EMR_POLYLINE16 is 87, and 87 - 85 + 2 = 4 is EMR_POLYLINE. The flag given to polyBezier
// and polyline is true for the To records, which in GDI continue from the current position.
void EmfPlayer::polys(const EmrPoints &v, quint32 type)
{
    const bool small = type >= EMR_POLYBEZIER16;
    const QVector<QPointF> pts = points(v.reader(), EmrPoints::pointsAt, v.count(), small);
    if (pts.isEmpty())
        return;
    switch (small ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type) {
    case EMR_POLYBEZIER: m_device.polyBezier(pts, false); break;
    case EMR_POLYGON: m_device.polygons({pts}); break;
    case EMR_POLYLINE: m_device.polyline(pts, false); break;
    case EMR_POLYBEZIERTO: m_device.polyBezier(pts, true); break;
    case EMR_POLYLINETO: m_device.polyline(pts, true); break;
    default: break;
    }
}

void EmfPlayer::polyPolys(const EmrPolyPoints &v, quint32 type)
{
    const LittleEndianReader &r = v.reader();
    const bool small = type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16;
    const qint64 count = v.parts();
    // The array of part sizes must fit before partPoints reads from it. Dividing first also keeps
    // the loop below no longer than the record allows.
    if (count <= 0 || count > r.size() / 4 || !r.has(EmrPolyPoints::countsAt, count * 4))
        return;
    // The points of all parts lie in one run behind the part sizes. If they do not fit, the list
    // is empty and the first part that claims a point ends the handler.
    const QVector<QPointF> all = points(r, v.pointsAt(), v.totalPoints(), small);
    QVector<QVector<QPointF>> list;
    qint64 used = 0;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 n = v.partPoints(i);
        // The parts share out the points in turn: sizes 3 and 4 take points 0 to 2 and 3 to 6.
        // Were only 6 points read, the second part would find 3 left and the whole record would be
        // dropped, since nothing reaches the device before the loop is done.
        if (n > all.size() - used)
            return;
        list.append(all.mid(used, n));
        used += n;
    }
    if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16)
        m_device.polygons(list);
    else
        m_device.polylines(list);
}

// The record keeps one type byte for each point, in an array behind the points, so where the types
// begin depends on the size of a point. Both arrays must be whole: the device gets as many types
// as points or is not called.
void EmfPlayer::polyDraw(const EmrPoints &v, bool small)
{
    const LittleEndianReader &r = v.reader();
    const qint64 count = v.count();
    const QVector<QPointF> pts = points(r, EmrPoints::pointsAt, count, small);
    if (pts.isEmpty())
        return;
    const qint64 typesOffset = v.typesAt(small);
    if (!r.has(typesOffset, count))
        return;
    QVector<quint8> types(count);
    for (qint64 i = 0; i < count; ++i)
        types[i] = r.u8(typesOffset + i);
    m_device.polyDraw(pts, types);
}

void EmfPlayer::text(const EmrText &v, bool wide)
{
    // The table asks no least size of the text records, and polyText comes here with entries
    // inside a larger record, so this is where the fixed fields are checked for both.
    if (!v.whole())
        return;
    const LittleEndianReader &r = v.reader();
    const qint64 count = v.chars();
    const qint64 offString = v.offString();
    const quint32 options = v.options();
    const QRectF box = v.rect();
    const qint64 offDx = v.offDx();
    // count is in characters; a wide one takes two bytes.
    if (count <= 0 || !r.has(offString, count * (wide ? 2 : 1)))
        return;
    QString string;
    if (wide) {
        string.resize(count);
        for (qint64 i = 0; i < count; ++i)
            string[i] = QChar(r.u16(offString + 2 * i));
    } else {
        // The bytes are decoded by way of the font in the device's state, so the same bytes can
        // give other text after another font has been selected.
        string = decodeAnsiText(r.bytes(offString, count), m_device.state().font);
    }
    // ETO_PDY stores a vertical advance after every horizontal one.
    const qint64 step = (options & ETO_PDY) ? 8 : 4;
    // Advances are used only when there is one for each character of the string. In a multi-byte
    // character set 4 bytes may decode to 2 characters, and the 4 advances would then belong to
    // the wrong ones. Without usable advances the text is still drawn, with an empty list. With
    // ETO_PDY the step of 8 passes over the vertical values.
    QVector<double> dx;
    if (offDx > 0 && r.has(offDx, count * step) && string.size() == count) {
        dx.reserve(count);
        for (qint64 i = 0; i < count; ++i)
            dx.append(r.i32(offDx + i * step));
    }
    // The rectangle counts only when an option asks for it. One without width or height is taken
    // as not given.
    std::optional<QRectF> clip;
    if ((options & (ETO_OPAQUE | ETO_CLIPPED)) && box.width() != 0 && box.height() != 0)
        clip = box;
    m_device.text(v.reference(), string, dx, options, clip);
}

void EmfPlayer::polyText(const EmrPolyText &v, bool wide)
{
    const qint64 count = v.count();
    // Each string has a fixed part of EmrText::size bytes, so a larger count cannot be true. This
    // bounds the loop; text() then checks each entry for itself.
    if (count > v.reader().size() / EmrText::size)
        return;
    for (qint64 i = 0; i < count; ++i)
        text(v.text(i), wide);
}

// EMR_MASKBLT and EMR_PLGBLT: a source bitmap and an optional monochrome mask
// (mask pixel set: the foreground operation, or a copy; clear: the background
// operation, or nothing).
void EmfPlayer::maskBlt(const EmrMaskedBlt &v)
{
    const QImage image = dib(v.bitmap());
    if (image.isNull())
        return;
    // A mask that is absent and one that cannot be decoded both end as a null image, and the
    // source is then drawn with the foreground operation alone.
    const QImage mask = v.mask().cbBmi() ? dib(v.mask()) : QImage();
    QRectF src;
    QTransform toLogical;
    // These hold for EMR_PLGBLT, which names no operation of its own: copy the source where the
    // mask is set, keep the destination where it is clear.
    quint8 foreground = rop3::index(SRCCOPY), background = rop3::index(DSTCOPY);
    if (v.parallelogram()) {
        // Source corners (left, top), (right, top), (left, bottom) go to the three points.
        src = v.source();
        // Both sides are divisors below.
        if (src.width() == 0 || src.height() == 0)
            return;
        // Solves for the transform that takes the source's corners to the three points. A source
        // of 10 x 20 at (0, 0) with points (100, 50), (120, 50) and (100, 90) gives m11 = 20 / 10
        // = 2, m22 = 40 / 20 = 2, m12 = m21 = 0 and a translation of (100, 50), so (10, 20) lands
        // on (120, 90). The translation subtracts the scaled source origin, so a source not
        // starting at zero still begins at the first point.
        const QPointF p0 = v.corner(0), p1 = v.corner(1), p2 = v.corner(2);
        const double m11 = (p1.x() - p0.x()) / src.width(), m12 = (p1.y() - p0.y()) / src.width();
        const double m21 = (p2.x() - p0.x()) / src.height(), m22 = (p2.y() - p0.y()) / src.height();
        toLogical = QTransform(m11, m12, m21, m22, p0.x() - m11 * src.x() - m21 * src.y(),
                               p0.y() - m12 * src.x() - m22 * src.y());
    } else {
        // The top byte is the background operation and the one below it the foreground: 0xAACC0020
        // copies the source (0xCC) where the mask is set and leaves the destination (0xAA) where
        // it is clear.
        const quint32 rop4 = v.rop4();
        foreground = quint8(rop4 >> 16);
        background = mask.isNull() ? foreground : quint8(rop4 >> 24);
        // EMR_MASKBLT does not stretch: the source takes the destination's size and the transform
        // only moves it. Source (5, 5) and destination (100, 40) give a shift of (95, 35).
        src = QRectF(v.sourceOrigin(), QSizeF(v.destWidth(), v.destHeight()));
        toLogical = QTransform::fromTranslate(v.dest().x() - src.x(), v.dest().y() - src.y());
    }
    // The mask's pixel maskOrigin belongs to the source's top left.
    m_device.maskedBitmap(toLogical, image, src, foreground, mask.isNull() ? foreground : background, mask,
                          src.topLeft() - v.maskOrigin());
}

void EmfPlayer::smallText(const EmrSmallText &v)
{
    const LittleEndianReader &r = v.reader();
    const qint64 count = v.chars();
    const quint32 options = v.options();
    // The text begins where the rectangle would be when ETO_NO_RECT is set, and 16 bytes later
    // otherwise. The range check on the text covers the rectangle as well, which lies before it.
    qint64 offset = EmrSmallText::clipRectAt;
    std::optional<QRectF> clip;
    if (!(options & ETO_NO_RECT)) {
        if (options & (ETO_OPAQUE | ETO_CLIPPED))
            clip = v.clipRect();
        offset += 16;
    }
    const bool narrow = options & ETO_SMALL_CHARS;
    if (count <= 0 || !r.has(offset, count * (narrow ? 1 : 2)))
        return;
    QString string;
    if (narrow) {
        string = decodeAnsiText(r.bytes(offset, count), m_device.state().font);
    } else {
        string.resize(count);
        for (qint64 i = 0; i < count; ++i)
            string[i] = QChar(r.u16(offset + 2 * i));
    }
    // This record carries no advances, hence the empty list.
    m_device.text(v.reference(), string, {}, options, clip);
}

// EMR_EXTCREATEFONTINDIRECTW: the object index, then a LOGFONTW.
void EmfPlayer::createFont(const LittleEndianReader &r)
{
    m_device.setObject(r.u32(8), readLogFont(r, 12, 4));
}

void EmfPlayer::createPen(const EmrCreatePen &v)
{
    GdiPen pen;
    pen.style = v.style();
    pen.color = MetafileDevice::colorRef(v.color());
    if (!v.extended()) {
        pen.width = std::abs(double(v.width()));     // INT_MIN has no int magnitude
    } else {
        pen.width = v.extendedWidth();
        // Only the extended form can say whether a pen is cosmetic; for the simple form the
        // default of GdiPen stays.
        pen.cosmetic = (pen.style & PS_GEOMETRIC) == 0;
        // An extended pen draws with a brush, and one with a null brush draws nothing. Only the
        // style bits are replaced, so the other bits keep their values.
        if (v.brushStyle() == BS_NULL)
            pen.style = (pen.style & ~quint32(PS_STYLE_MASK)) | PS_NULL;
        // GDI takes at most 16 dash and gap lengths.
        const qint64 entries = std::min<qint64>(v.entries(), 16);
        // The limit of 16 is applied before the range check, so only the entries really read have
        // to be in the record. If they are not, the pen keeps its user style with an empty dash
        // list.
        if ((pen.style & PS_STYLE_MASK) == PS_USERSTYLE && v.reader().has(EmrCreatePen::entriesAt, entries * 4))
            for (qint64 i = 0; i < entries; ++i)
                pen.dashes.append(v.entry(i));
    }
    m_device.setObject(v.index(), pen);
}

// Gives the header part of the bitmap, apart from its pixels, because dibits needs it for the
// source rectangle as well as for decoding. Empty when the record has no bitmap.
QByteArrayView EmfPlayer::dibInfo(const DibFields &bitmap)
{
    const qint64 cbBmi = bitmap.cbBmi();
    return cbBmi == 0 ? QByteArrayView() : bitmap.r.bytes(bitmap.offBmi(), cbBmi);
}

// A null image stands for a bitmap that is absent or whose pixels do not lie inside the record.
// bitBlt and maskBlt stop on it, while createBrush and dibits hand it on.
QImage EmfPlayer::dib(const DibFields &bitmap)
{
    const qint64 offBits = bitmap.offBits(), cbBits = bitmap.cbBits();
    const QByteArrayView info = dibInfo(bitmap);
    if (info.isEmpty() || !bitmap.r.has(offBits, cbBits))
        return QImage();
    return decodeMetafileDib(info, bitmap.r.bytes(offBits, cbBits));
}

void EmfPlayer::createBrush(const EmrCreateBrush &v, quint32 type)
{
    GdiBrush brush;
    // Only this type stores style, colour and hatch directly; the other two carry a bitmap as the
    // pattern.
    if (type == EMR_CREATEBRUSHINDIRECT) {
        brush.style = normalizedBrushStyle(v.style());
        brush.color = MetafileDevice::colorRef(v.color());
        brush.hatch = v.hatch();
    } else {
        // The limit below equals 256 x 256 pixels: a monochrome pattern of that size is
        // recoloured, one of 257 x 256 is not. The product is taken in 64 bits so large sides
        // cannot overflow an int.
        brush = dibPatternBrush(dib(v.pattern()));
        // Recoloured at every fill, so only tile-sized ones; bigger ones keep their own colours.
        brush.monochrome = type == EMR_CREATEMONOBRUSH && qint64(brush.pattern.width()) * brush.pattern.height() <= 65536;
    }
    m_device.setObject(v.index(), brush);
}

void EmfPlayer::bitBlt(const EmrBlt &v, quint32 type)
{
    const QRectF dest = v.dest();
    quint32 rop = v.rop();
    // EMR_BITBLT has no source size, as it never stretches, so the destination's size serves for
    // both. Its least size in the table is 100 bytes against 108 for the others, so the fields
    // read for those need not be there.
    const double cxSrc = type == EMR_BITBLT ? dest.width() : v.sourceWidth();
    const double cySrc = type == EMR_BITBLT ? dest.height() : v.sourceHeight();
    const QRectF src(v.sourceOrigin(), QSizeF(cxSrc, cySrc));
    if (v.bitmap().cbBmi() == 0) {  // no source bitmap: a pattern fill
        m_device.patBlt(dest, rop);
        return;
    }
    QImage image = dib(v.bitmap());
    if (image.isNull())
        return;
    // Where the other records hold a raster operation, this one and EMR_TRANSPARENTBLT hold their
    // blend settings or key colour. The value read as rop must therefore be replaced before
    // drawing.
    if (type == EMR_ALPHABLEND) {
        rop = SRCCOPY;
    } else if (type == EMR_TRANSPARENTBLT) {
        const QColor key = MetafileDevice::colorRef(v.transparentColor());
        // Converted first so that every pixel is a QRgb with an alpha to clear. Matching ignores
        // the alpha byte, and a match becomes 0, fully transparent; other pixels keep their
        // values.
        image = image.convertToFormat(QImage::Format_ARGB32);
        const QRgb keyRgb = key.rgb() & 0xFFFFFF;
        for (int y = 0; y < image.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((line[x] & 0xFFFFFF) == keyRgb)
                    line[x] = 0;
        }
        rop = SRCCOPY;
    }
    m_device.drawBitmap(dest, image, src, rop);
}

void EmfPlayer::dibits(const EmrDibits &v, quint32 type)
{
    const QImage image = dib(v.bitmap());
    // The source rectangle is worked out from the header and the decoded image together, so it
    // must come after decoding.
    const QRectF src = dibSourceRect(dibInfo(v.bitmap()), image, v.source());
    // EMR_SETDIBITSTODEVICE has neither a destination size nor an operation: it is drawn at the
    // source's size, as a plain copy.
    if (type == EMR_STRETCHDIBITS)
        m_device.drawBitmap(QRectF(v.dest(), QSizeF(v.destWidth(), v.destHeight())), image, src, v.rop());
    else
        m_device.drawBitmap(QRectF(v.dest(), v.source().size()), image, src, SRCCOPY);
}

// A region of size bytes; none when the rectangles it counts do not fit.
QRegion EmfPlayer::region(const RgnData &v, qint64 size) const
{
    const LittleEndianReader &r = v.reader();
    if (size < RgnData::minimumHeader || !r.has(v.at(), size))
        return QRegion();
    const qint64 count = v.count();
    const qint64 headerSize = v.headerSize();
    // Each rectangle takes 16 bytes: a region of 64 bytes with a header of 32 has room for (64 -
    // 32) / 16 = 2. The min keeps a header size beyond the region from making the room negative.
    // With the count bounded here, the reserve below cannot ask for more than the record could
    // hold.
    if (count > (size - std::min(headerSize, size)) / 16)
        return QRegion();
    // The rectangles are in device units, so each is mapped to the picture before it is made whole
    // pixels. Normalising first puts swapped corners in order.
    const QTransform t = m_device.deviceToPicture();
    std::vector<QRect> rects;
    rects.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        rects.push_back(pixelRect(t.mapRect(v.rect(i).normalized())));
    return m_device.regionFromRects(rects);
}

void EmfPlayer::extSelectClipRgn(const EmrExtSelectClipRgn &v)
{
    const qint64 size = v.regionSize();
    const int mode = v.mode();
    // No region at all is a request of its own: with RGN_COPY it removes the clip, with any other
    // mode it changes nothing. A region that is present but malformed goes on to combineClip as an
    // empty one.
    if (size == 0) {
        if (mode == RGN_COPY)
            m_device.resetClip();
        return;
    }
    m_device.combineClip(region(RgnData(v.reader(), EmrExtSelectClipRgn::regionAt), size), mode);
}

void EmfPlayer::gradientFill(const EmrGradientFill &v)
{
    const LittleEndianReader &r = v.reader();
    const qint64 vertices = v.vertices(), shapes = v.shapes();
    const quint32 mode = v.mode();
    const qint64 perShape = v.shapeSize();
    // The shapes lie directly behind the vertices, so one range check covers both arrays. The
    // divisions come first to keep each product within the size of the record.
    if (vertices > r.size() / EmrGradientFill::vertexSize || shapes > r.size() / perShape
        || !r.has(EmrGradientFill::verticesAt, vertices * EmrGradientFill::vertexSize + shapes * perShape))
        return;
    for (qint64 i = 0; i < shapes; ++i) {
        const quint32 a = v.corner(i, 0), b = v.corner(i, 1);
        // The corners are indices from the file and must name one of the vertices. A shape with a
        // bad one is skipped and the rest are still drawn.
        if (a >= vertices || b >= vertices)
            continue;
        if (mode == GRADIENT_FILL_TRIANGLE) {
            // Read only for triangles, since a rectangle is given by two corners.
            const quint32 c = v.corner(i, 2);
            if (c >= vertices)
                continue;
            // Triangles take the mean of their corner colours.
            const QColor ca = v.vertexColor(a), cb = v.vertexColor(b), cc = v.vertexColor(c);
            // The mean is taken for each channel with whole numbers: reds of 255, 0 and 0 give 85.
            m_device.gradientTriangle({v.vertex(a), v.vertex(b), v.vertex(c)},
                                      QColor((ca.red() + cb.red() + cc.red()) / 3, (ca.green() + cb.green() + cc.green()) / 3,
                                             (ca.blue() + cb.blue() + cc.blue()) / 3));
        } else {
            m_device.gradientRect(QRectF(v.vertex(a), v.vertex(b)), v.vertexColor(a), v.vertexColor(b),
                                  mode == GRADIENT_FILL_RECT_V);
        }
    }
}

// Every record the player draws or keeps, with the bytes its fixed fields
// take (a shorter record is skipped); records with counts check them in their
// handlers. Comments (EMF+ included), palettes, colour management and the
// rest draw nothing here.
const RecordTable<EmfPlayer, 128> &EmfPlayer::records()
{
    using R = const LittleEndianReader &;
    using E = EmfPlayer &;
    using Row = RecordRow<EmfPlayer>;
    using ArcKind = MetafileDevice::ArcKind;
    // These handlers serve several rows each and so pass the type on. None of them captures
    // anything, which lets them stand in a table made at compile time.
    static constexpr auto onPolys = [](E e, R r, quint32 type) { e.polys(EmrPoints(r), type); };
    static constexpr auto onPolyPolys = [](E e, R r, quint32 type) { e.polyPolys(EmrPolyPoints(r), type); };
    static constexpr auto onCreateBrush = [](E e, R r, quint32 type) { e.createBrush(EmrCreateBrush(r), type); };
    static constexpr auto onBitBlt = [](E e, R r, quint32 type) { e.bitBlt(EmrBlt(r), type); };
    static constexpr auto onDibits = [](E e, R r, quint32 type) { e.dibits(EmrDibits(r), type); };
    static constexpr auto onMaskBlt = [](E e, R r, quint32 type) { e.maskBlt(EmrMaskedBlt(r, type)); };
    // The last case stands for EMR_ARCTO, the only other type whose row uses this handler.
    static constexpr auto onArc = [](E e, R r, quint32 type) {
        const EmrArc v(r);
        const ArcKind kind = type == EMR_ARC ? ArcKind::Arc
            : type == EMR_CHORD              ? ArcKind::Chord
            : type == EMR_PIE                ? ArcKind::Pie
                                             : ArcKind::ArcTo;
        e.m_device.arc(v.box(), v.start(), v.end(), kind);
    };
    // A row holds the type, the least size with the 8-byte header counted in, and the handler. A
    // record with one point needs 8 + 8 = 16, one with a rectangle 8 + 16 = 24. A handler that
    // reads a further fixed field needs its size raised to match. A size of 0 is for records
    // without fields, or whose handler checks them itself, as text() does.
    static constexpr RecordTable<EmfPlayer, 128> table(std::array{
        Row{EMR_POLYBEZIER, 28, onPolys}, Row{EMR_POLYGON, 28, onPolys}, Row{EMR_POLYLINE, 28, onPolys},
        Row{EMR_POLYBEZIERTO, 28, onPolys}, Row{EMR_POLYLINETO, 28, onPolys},
        Row{EMR_POLYBEZIER16, 28, onPolys}, Row{EMR_POLYGON16, 28, onPolys}, Row{EMR_POLYLINE16, 28, onPolys},
        Row{EMR_POLYBEZIERTO16, 28, onPolys}, Row{EMR_POLYLINETO16, 28, onPolys},
        Row{EMR_POLYPOLYLINE, 32, onPolyPolys}, Row{EMR_POLYPOLYGON, 32, onPolyPolys},
        Row{EMR_POLYPOLYLINE16, 32, onPolyPolys}, Row{EMR_POLYPOLYGON16, 32, onPolyPolys},
        Row{EMR_POLYDRAW, 28, [](E e, R r, quint32) { e.polyDraw(EmrPoints(r), false); }},
        Row{EMR_POLYDRAW16, 28, [](E e, R r, quint32) { e.polyDraw(EmrPoints(r), true); }},
        Row{EMR_SETWINDOWEXTEX, 16, [](E e, R r, quint32) { e.m_device.setWindowExt(point(r, 8)); }},
        Row{EMR_SETWINDOWORGEX, 16, [](E e, R r, quint32) { e.m_device.setWindowOrg(point(r, 8)); }},
        Row{EMR_SETVIEWPORTEXTEX, 16, [](E e, R r, quint32) { e.m_device.setViewportExt(point(r, 8)); }},
        Row{EMR_SETVIEWPORTORGEX, 16, [](E e, R r, quint32) { e.m_device.setViewportOrg(point(r, 8)); }},
        Row{EMR_SETPIXELV, 20,
            [](E e, R r, quint32) { e.m_device.setPixel(point(r, 8), MetafileDevice::colorRef(r.u32(16))); }},
        Row{EMR_SETMAPMODE, 12, [](E e, R r, quint32) { e.m_device.setMapMode(int(r.u32(8))); }},
        Row{EMR_SETBKMODE, 12, [](E e, R r, quint32) { e.m_device.state().bkMode = int(r.u32(8)); }},
        Row{EMR_SETPOLYFILLMODE, 12, [](E e, R r, quint32) { e.m_device.state().polyFillMode = int(r.u32(8)); }},
        Row{EMR_SETROP2, 12, [](E e, R r, quint32) { e.m_device.state().rop2 = int(r.u32(8)); }},
        Row{EMR_SETTEXTALIGN, 12, [](E e, R r, quint32) { e.m_device.state().textAlign = r.u32(8); }},
        Row{EMR_SETTEXTCOLOR, 12,
            [](E e, R r, quint32) { e.m_device.state().textColor = MetafileDevice::colorRef(r.u32(8)); }},
        Row{EMR_SETBKCOLOR, 12, [](E e, R r, quint32) { e.m_device.state().bkColor = MetafileDevice::colorRef(r.u32(8)); }},
        Row{EMR_SETARCDIRECTION, 12, [](E e, R r, quint32) { e.m_device.state().arcDirection = int(r.u32(8)); }},
        Row{EMR_OFFSETCLIPRGN, 16, [](E e, R r, quint32) { e.m_device.offsetClip(point(r, 8)); }},
        Row{EMR_MOVETOEX, 16, [](E e, R r, quint32) { e.m_device.moveTo(point(r, 8)); }},
        Row{EMR_LINETO, 16, [](E e, R r, quint32) { e.m_device.lineTo(point(r, 8)); }},
        Row{EMR_EXCLUDECLIPRECT, 24, [](E e, R r, quint32) { e.m_device.excludeClipRect(rect(r, 8)); }},
        Row{EMR_INTERSECTCLIPRECT, 24, [](E e, R r, quint32) { e.m_device.intersectClipRect(rect(r, 8)); }},
        Row{EMR_SCALEVIEWPORTEXTEX, 24,
            [](E e, R r, quint32) { e.m_device.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); }},
        Row{EMR_SCALEWINDOWEXTEX, 24,
            [](E e, R r, quint32) { e.m_device.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20)); }},
        Row{EMR_SAVEDC, 0, [](E e, R, quint32) { e.m_device.saveDC(); }},
        Row{EMR_RESTOREDC, 12, [](E e, R r, quint32) { e.m_device.restoreDC(r.i32(8)); }},
        Row{EMR_SETWORLDTRANSFORM, 32, [](E e, R r, quint32) { e.m_device.setWorldTransform(xform(r, 8)); }},
        Row{EMR_MODIFYWORLDTRANSFORM, 36,
            [](E e, R r, quint32) { e.m_device.modifyWorldTransform(xform(r, 8), int(r.u32(32))); }},
        Row{EMR_SELECTOBJECT, 12, [](E e, R r, quint32) {
            // The STOCK_OBJECT bit tells GDI's built-in objects from those the file has made:
            // 0x80000005 selects stock object 5, while 5 selects the file's own object 5.
            const quint32 index = r.u32(8);
            if (index & STOCK_OBJECT)
                e.m_device.selectStockObject(index & ~STOCK_OBJECT);
            else
                e.m_device.selectObject(index);
        }},
        Row{EMR_DELETEOBJECT, 12, [](E e, R r, quint32) { e.m_device.deleteObject(r.u32(8)); }},
        Row{EMR_CREATEPEN, 28, [](E e, R r, quint32) { e.createPen(EmrCreatePen(r, false)); }},
        Row{EMR_EXTCREATEPEN, 52, [](E e, R r, quint32) { e.createPen(EmrCreatePen(r, true)); }},
        Row{EMR_CREATEBRUSHINDIRECT, 24, onCreateBrush}, Row{EMR_CREATEDIBPATTERNBRUSHPT, 32, onCreateBrush},
        Row{EMR_CREATEMONOBRUSH, 32, onCreateBrush},
        Row{EMR_EXTCREATEFONTINDIRECTW, 40, [](E e, R r, quint32) { e.createFont(r); }},
        Row{EMR_CREATEPALETTE, 12, [](E e, R r, quint32) { e.m_device.setObject(r.u32(8), GdiPalette{}); }},
        Row{EMR_ANGLEARC, 28,
            [](E e, R r, quint32) { e.m_device.angleArc(point(r, 8), r.u32(16), r.f32(20), r.f32(24)); }},
        Row{EMR_ELLIPSE, 24, [](E e, R r, quint32) { e.m_device.ellipse(rect(r, 8)); }},
        Row{EMR_RECTANGLE, 24, [](E e, R r, quint32) { e.m_device.rectangle(rect(r, 8)); }},
        Row{EMR_ROUNDRECT, 32, [](E e, R r, quint32) { e.m_device.roundRect(rect(r, 8), QSizeF(r.i32(24), r.i32(28))); }},
        Row{EMR_ARC, 40, onArc}, Row{EMR_CHORD, 40, onArc}, Row{EMR_PIE, 40, onArc}, Row{EMR_ARCTO, 40, onArc},
        Row{EMR_BEGINPATH, 0, [](E e, R, quint32) { e.m_device.beginPath(); }},
        Row{EMR_ENDPATH, 0, [](E e, R, quint32) { e.m_device.endPath(); }},
        Row{EMR_CLOSEFIGURE, 0, [](E e, R, quint32) { e.m_device.closeFigure(); }},
        Row{EMR_FILLPATH, 0, [](E e, R, quint32) { e.m_device.fillPath(); }},
        Row{EMR_STROKEANDFILLPATH, 0, [](E e, R, quint32) { e.m_device.strokeAndFillPath(); }},
        Row{EMR_STROKEPATH, 0, [](E e, R, quint32) { e.m_device.strokePath(); }},
        Row{EMR_ABORTPATH, 0, [](E e, R, quint32) { e.m_device.abortPath(); }},
        Row{EMR_FLATTENPATH, 0, [](E e, R, quint32) { e.m_device.flattenPath(); }},
        Row{EMR_WIDENPATH, 0, [](E e, R, quint32) { e.m_device.widenPath(); }},
        Row{EMR_SELECTCLIPPATH, 12, [](E e, R r, quint32) { e.m_device.selectClipPath(int(r.u32(8))); }},
        Row{EMR_EXTSELECTCLIPRGN, 16, [](E e, R r, quint32) { e.extSelectClipRgn(EmrExtSelectClipRgn(r)); }},
        Row{EMR_FILLRGN, 28, [](E e, R r, quint32 type) {
            // The type goes to EmrRegion because the four region records differ in the fields
            // before the region. If the index does not name a brush, the record draws nothing.
            const EmrRegion v(r, type);
            if (const GdiBrush *brush = e.m_device.objectAs<GdiBrush>(v.brush()))
                e.m_device.fillRegion(e.region(v), *brush);
        }},
        Row{EMR_FRAMERGN, 28, [](E e, R r, quint32 type) {
            const EmrRegion v(r, type);
            if (const GdiBrush *brush = e.m_device.objectAs<GdiBrush>(v.brush()))
                e.m_device.frameRegion(e.region(v), *brush, v.frameWidth(), v.frameHeight());
        }},
        Row{EMR_INVERTRGN, 28, [](E e, R r, quint32 type) { e.m_device.invertRegion(e.region(EmrRegion(r, type))); }},
        Row{EMR_PAINTRGN, 28, [](E e, R r, quint32 type) {
            // EMR_PAINTRGN names no brush and uses the one now selected.
            e.m_device.fillRegion(e.region(EmrRegion(r, type)), e.m_device.state().brush);
        }},
        Row{EMR_GRADIENTFILL, 36, [](E e, R r, quint32) { e.gradientFill(EmrGradientFill(r)); }},
        Row{EMR_EXTTEXTOUTA, 0, [](E e, R r, quint32) { e.text(EmrText(r, 36), false); }},
        Row{EMR_EXTTEXTOUTW, 0, [](E e, R r, quint32) { e.text(EmrText(r, 36), true); }},
        Row{EMR_SMALLTEXTOUT, 36, [](E e, R r, quint32) { e.smallText(EmrSmallText(r)); }},
        Row{EMR_POLYTEXTOUTA, 40, [](E e, R r, quint32) { e.polyText(EmrPolyText(r), false); }},
        Row{EMR_POLYTEXTOUTW, 40, [](E e, R r, quint32) { e.polyText(EmrPolyText(r), true); }},
        Row{EMR_MASKBLT, 128, onMaskBlt}, Row{EMR_PLGBLT, 140, onMaskBlt},
        Row{EMR_EXTFLOODFILL, 24, [](E e, R r, quint32) {
            // With FLOODFILLSURFACE the fill spreads over the given colour; otherwise that colour
            // is the border where it stops.
            e.m_device.floodFill(point(r, 8), MetafileDevice::colorRef(r.u32(16)), r.u32(20) == FLOODFILLSURFACE);
        }},
        Row{EMR_BITBLT, 100, onBitBlt}, Row{EMR_STRETCHBLT, 108, onBitBlt}, Row{EMR_ALPHABLEND, 108, onBitBlt},
        Row{EMR_TRANSPARENTBLT, 108, onBitBlt},
        Row{EMR_STRETCHDIBITS, 80, onDibits}, Row{EMR_SETDIBITSTODEVICE, 76, onDibits},
    });
    return table;
}

} // namespace

void playEmf(QByteArrayView data, MetafileDevice &device)
{
    // The record walk comes from emfRecordAt and the handlers from the table, so support for
    // another record type is added in records().
    playRecords<EmfPlayer>(data, device, 8, emfRecordAt);
}
