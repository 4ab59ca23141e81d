/*
 * Replays the records of a Windows metafile onto a MetafileDevice. playWmf() starts the walk:
 * wmfRecordAt() finds each record and the end of the stream, and the table from
 * WmfPlayer::records() pairs a function number with the least size it needs and a handler.
 * Handlers read their arguments at fixed offsets from the record's start, its six header bytes
 * included, and turn them into device calls. Colours, mapping, clip, selected objects and the
 * object slots live in the device, not in the player, so a record's effect depends on those before
 * it and records must run in file order.
 */
#include "picture/WmfPlayer.h"

#include "picture/GdiPlayer.h"
#include "picture/MetafileBounds.h"
#include "picture/MetafileBudget.h"
#include "picture/MetafileDib.h"
#include "picture/MetafileRegion.h"

#include <algorithm>

namespace {

using namespace gdi;

// The record at pos, or nothing at the end mark, or where a record is shorter
// than its own header or runs past the data: either ends the picture.
std::optional<RecordHeader> wmfRecordAt(const LittleEndianReader &all, qint64 pos)
{
    // The size field counts 16-bit words and includes the header. Widening before the doubling
    // matters: 0x80000000 words would wrap to 0 bytes in 32 bits.
    const qint64 bytes = qint64(all.u32(pos)) * 2;
    const quint16 function = all.u16(pos + 4);
    if (function == META_EOF || bytes < 6 || !all.has(pos, bytes))
        return std::nullopt;
    // The size still includes the header, which is why handlers find their first parameter at byte
    // 6.
    return RecordHeader{function, bytes};
}

// A device-dependent bitmap (Bitmap16: type, width, height, bytes per row,
// planes, bits per pixel, then top-down rows). It carries no colours: one bit
// per pixel takes the text (0) and background (1) colours, four and eight
// bits the standard sixteen colours. One that declares more pixels than a
// bitmap in a metafile may take refuses the file.
QImage decodeBitmap16(QByteArrayView data, const QColor &text, const QColor &background)
{
    const LittleEndianReader r(data);
    const qint64 width = r.i16(2), height = r.i16(4), stride = r.i16(6);
    const int planes = r.u8(8), bits = r.u8(9);
    // The fields are signed, so a negative size is dropped here, before the product below could
    // come out positive from two negatives.
    if (width <= 0 || height <= 0)
        return QImage();
    // The header decides the allocation, as for the other bitmaps in a metafile.
    if (width * height > maxMetafileBitmapPixels)
        throw MetafileBitmapTooLarge{};
    // A row must hold its pixels and the data must hold all rows, so the loops below stay inside
    // the data. Ten pixels at one bit need 10 bits: a stride of 2 bytes gives 16 and passes, a
    // stride of 1 gives 8 and fails. Since width and bits are positive, a zero or negative stride
    // fails too.
    if (planes != 1
        || !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)
        || stride * 8 < width * bits || !r.has(10, stride * height))
        return QImage();
    static const QRgb vga[16] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                                 0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    // QImage is null when its memory could not be had; scanLine() must not be reached then.
    if (image.isNull())
        return image;
    for (qint64 y = 0; y < height; ++y) {
        // Rows start after the ten header bytes and are stride bytes apart, which may be more than
        // the pixels fill.
        const qint64 row = 10 + y * stride;
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        for (qint64 x = 0; x < width; ++x) {
            switch (bits) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts by 5.
            case 1: line[x] = ((r.u8(row + x / 8) >> (7 - x % 8)) & 1) ? background.rgb() : text.rgb(); break;
            // Two pixels share a byte, the left one in the high half: x = 2 takes the high four
            // bits of byte 1, x = 3 the low four.
            case 4: line[x] = vga[(r.u8(row + x / 2) >> (x % 2 ? 0 : 4)) & 15]; break;
            // Only the low four bits choose the colour, which keeps the index inside the sixteen
            // entries.
            case 8: line[x] = vga[r.u8(row + x) & 15]; break;
            case 16: {
                const quint16 v = r.u16(row + 2 * x);
                // Five bits each for red, green and blue, the top bit ignored. Multiplying before
                // dividing stretches 0..31 over 0..255: 31 gives 255 and 16 gives 131.
                line[x] = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
                break;
            }
            default: {
                // 24 and 32 bits store blue, green, red; the step of bits / 8 passes over the
                // fourth byte at 32 bits.
                const qint64 o = row + x * (bits / 8);
                line[x] = qRgb(r.u8(o + 2), r.u8(o + 1), r.u8(o));
                break;
            }
            }
        }
    }
    return image;
}

// Keeps nothing but a reference to the device, which must outlive it. A new kind of record needs a
// row in records(), and a method only when its handler is too long for the table.
class WmfPlayer
{
public:
    explicit WmfPlayer(MetafileDevice &device) : m_device(device) {}
    static const RecordTable<WmfPlayer, 256> &records();

private:
    // The bytes of a record with n 16-bit parameters.
    static constexpr qint64 params(int n) { return 6 + 2 * qint64(n); }
    // The n-th 16-bit parameter; WMF stores them last argument first.
    static qint16 p(const LittleEndianReader &r, int n) { return r.i16(6 + 2 * qint64(n)); }
    // Takes the index of y, because y is stored first and x follows it.
    static QPointF pt(const LittleEndianReader &r, int yIndex) { return QPointF(p(r, yIndex + 1), p(r, yIndex)); }
    // left, top, right, bottom stored as bottom, right, top, left from parameter n.
    static QRectF box(const LittleEndianReader &r, int n)
    {
        // The corners are used as stored, not put in order, so the width or height can be
        // negative.
        return QRectF(QPointF(p(r, n + 3), p(r, n + 2)), QPointF(p(r, n + 1), p(r, n)));
    }
    static int paramCount(const LittleEndianReader &r) { return int((r.size() - 6) / 2); }
    void addObject(GdiObject object);
    QVector<QPointF> points(const LittleEndianReader &r, qint64 offset, qint64 count) const;
    void polyPolygon(const LittleEndianReader &r);
    void textOut(const LittleEndianReader &r);
    void extTextOut(const LittleEndianReader &r);
    void dibBlt(const LittleEndianReader &r, quint16 function);
    void stretchDib(const LittleEndianReader &r);
    void setDibToDevice(const LittleEndianReader &r);
    void regionRecord(const LittleEndianReader &r, quint16 function);
    QRegion region(const LittleEndianReader &r) const;

    MetafileDevice &m_device;
};

void WmfPlayer::addObject(GdiObject object)
{
    // Creation records carry no index: an object goes to the slot the device reports as free, and
    // later records name it by that number. So each creation record in the table must add
    // something, even an object that draws nothing, or the objects after it would land in the
    // wrong slots. With no slot free the object is dropped.
    const int index = m_device.firstFreeObject();
    if (index >= 0)
        m_device.setObject(quint32(index), std::move(object));
}

// Reads count points of four bytes each, x before y, the reverse of the order pt() reads. The
// result is all or nothing: a count that is not positive, or points that run past the record, give
// an empty list.
QVector<QPointF> WmfPlayer::points(const LittleEndianReader &r, qint64 offset, qint64 count) const
{
    QVector<QPointF> result;
    if (count <= 0 || !r.has(offset, count * 4))
        return result;
    result.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        result.append(QPointF(r.i16(offset + 4 * i), r.i16(offset + 4 * i + 2)));
    return result;
}

// The number of polygons is followed by one point count per polygon and then by the points of all
// of them in a row. With two polygons of 3 and 4 points, the counts are at bytes 8 and 10 and the
// points start at 12 and 24.
void WmfPlayer::polyPolygon(const LittleEndianReader &r)
{
    const qint64 polys = std::max<qint16>(0, p(r, 0));
    if (!r.has(8, polys * 2))
        return;
    QVector<QVector<QPointF>> list;
    qint64 offset = 8 + polys * 2;
    for (qint64 i = 0; i < polys; ++i) {
        const qint64 count = r.u16(8 + 2 * i);
        QVector<QPointF> pts = points(r, offset, count);
        // An empty result for a positive count means the points run past the record. The whole
        // record is then dropped rather than drawn in part. A count of zero is let through as an
        // empty polygon.
        if (count > 0 && pts.isEmpty())
            return;
        list.append(pts);
        // Moves to the next polygon's points, which have no marker of their own; the counts alone
        // say where each begins.
        offset += count * 4;
    }
    m_device.polygons(list);
}

void WmfPlayer::textOut(const LittleEndianReader &r)
{
    // A negative count is taken as an empty string.
    const qint64 count = std::max<qint16>(0, p(r, 0));
    // The string is padded to a whole word and the position follows the padding. Five characters
    // take 6 bytes, so y is at byte 14 and x at 16.
    const qint64 stringBytes = (count + 1) & ~qint64(1);
    if (!r.has(8, stringBytes + 4))
        return;
    const QPointF at(r.i16(8 + stringBytes + 2), r.i16(8 + stringBytes));
    // The bytes are decoded with the font in the device's state at this moment, so the record that
    // selects the font must have run before. Only count bytes are decoded, never the padding.
    m_device.text(at, decodeAnsiText(r.bytes(8, count), m_device.state().font), {}, 0, std::nullopt);
}

void WmfPlayer::extTextOut(const LittleEndianReader &r)
{
    const QPointF at(p(r, 1), p(r, 0));
    const qint64 count = std::max<qint16>(0, p(r, 2));
    const quint16 options = quint16(p(r, 3));
    // Four parameters come first: y, x, the count and the options, 6 + 4 * 2 bytes.
    qint64 offset = 14;
    std::optional<QRectF> rect;
    // The rectangle is in the record only when one of these options is set; otherwise the string
    // starts right here. Reading it regardless would shift the string by 8 bytes.
    if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
        if (!r.has(offset, 8))
            return;
        // Stored left, top, right, bottom, so box(), which expects the reverse order, does not
        // fit.
        rect = QRectF(QPointF(r.i16(offset), r.i16(offset + 2)), QPointF(r.i16(offset + 4), r.i16(offset + 6)));
        offset += 8;
    }
    // Asks for the characters alone, without the padding byte, so a record that ends right after
    // an odd-length string is still drawn.
    if (!r.has(offset, count))
        return;
    const QString string = decodeAnsiText(r.bytes(offset, count), m_device.state().font);
    // Advances start at a whole word: three characters from byte 14 end at 17, and the first
    // advance is at 18.
    offset += (count + 1) & ~qint64(1);
    // Left empty when the record ends before the advances, or when the decoded string is not as
    // long as its bytes.
    QVector<double> dx;
    // Spacing is per byte; a multi-byte character set adds the advances of its bytes.
    if (r.has(offset, count * 2) && string.size() == count) {
        dx.reserve(count);
        for (qint64 i = 0; i < count; ++i)
            dx.append(r.i16(offset + 2 * i));
    }
    m_device.text(at, string, dx, options, rect);
}

// Serves four records: plain and stretched copies, each with a device-dependent or a
// device-independent bitmap. The high byte of the function is the parameter count of the form
// without a bitmap: META_DIBBITBLT is 0x0940, so a record of 9 + 3 = 12 words, header included,
// has none.
void WmfPlayer::dibBlt(const LittleEndianReader &r, quint16 function)
{
    // Without a bitmap the record is a pattern fill and carries an extra reserved word.
    const bool noBitmap = r.size() / 2 == (function >> 8) + 3;
    const quint32 rop = r.u32(6);
    QRectF dest, src;
    qint64 dibOffset = 0;
    if (function == META_DIBBITBLT || function == META_BITBLT) {
        // Steps over the reserved word, which puts every later parameter one place on. Without a
        // bitmap only dest is used below, so src does not matter then.
        const int b = noBitmap ? 1 : 0;
        const double ySrc = p(r, 2 + b), xSrc = p(r, 3 + b), h = p(r, 4 + b), w = p(r, 5 + b);
        // Source and destination share one size here, so the record itself asks for no scaling;
        // the branch below reads a size for each.
        dest = QRectF(p(r, 7 + b), p(r, 6 + b), w, h);
        src = QRectF(xSrc, ySrc, w, h);
        // Eight parameters precede the bitmap, 6 + 8 * 2; the stretched form has two more for the
        // source size, hence 26.
        dibOffset = 22;
    } else {
        const int b = noBitmap ? 1 : 0;
        const double srcH = p(r, 2 + b), srcW = p(r, 3 + b), ySrc = p(r, 4 + b), xSrc = p(r, 5 + b);
        dest = QRectF(p(r, 9 + b), p(r, 8 + b), p(r, 7 + b), p(r, 6 + b));
        src = QRectF(xSrc, ySrc, srcW, srcH);
        dibOffset = 26;
    }
    if (noBitmap) {
        // Must return before the bitmap is read: this form of the record has none.
        m_device.patBlt(dest, rop);
        return;
    }
    const QByteArrayView dib = r.bytes(dibOffset, r.size() - dibOffset);
    if (function == META_BITBLT || function == META_STRETCHBLT) {
        // One-bit bitmaps take the text and background colours in force now, not those in force
        // when the picture ends.
        const GdiState &s = m_device.state();
        m_device.drawBitmap(dest, decodeBitmap16(dib, s.textColor, s.bkColor), src, rop);
        return;
    }
    const QImage image = decodePackedDib(dib);
    m_device.drawBitmap(dest, image, dibSourceRect(dib, image, src), rop);
}

// The table asks for 11 parameters, exactly the 28 bytes before the bitmap, so the size left for
// it is never negative. After the raster operation and one word that is not read come the source
// rectangle (3 to 6) and the destination (7 to 10), each as height, width, y, x.
void WmfPlayer::stretchDib(const LittleEndianReader &r)
{
    const QByteArrayView dib = r.bytes(28, r.size() - 28);
    const QImage image = decodePackedDib(dib);
    const QRectF src = dibSourceRect(dib, image, QRectF(p(r, 6), p(r, 5), p(r, 4), p(r, 3)));
    m_device.drawBitmap(QRectF(p(r, 10), p(r, 9), p(r, 8), p(r, 7)), image, src, r.u32(6));
}

// As in stretchDib(), the table's least size, 9 parameters, ends where the bitmap begins. One
// width and height serve both rectangles, and since the record names no raster operation the
// pixels are plainly copied.
void WmfPlayer::setDibToDevice(const LittleEndianReader &r)
{
    const QByteArrayView dib = r.bytes(24, r.size() - 24);
    const QImage image = decodePackedDib(dib);
    const double w = p(r, 6), h = p(r, 5);
    const QRectF src = dibSourceRect(dib, image, QRectF(p(r, 4), p(r, 3), w, h));
    m_device.drawBitmap(QRectF(p(r, 8), p(r, 7), w, h), image, src, SRCCOPY);
}

// Records that paint a region object: the region first, then (fill and
// frame) the brush object and (frame) the border's height and width.
void WmfPlayer::regionRecord(const LittleEndianReader &r, quint16 function)
{
    // Null when the index does not lead to a region; the record then does nothing. The region is
    // already in picture coordinates, because region() mapped it at creation, so no mapping is
    // applied here.
    const GdiRegion *rgn = m_device.objectAs<GdiRegion>(quint16(p(r, 0)));
    if (!rgn)
        return;
    // Painting uses the currently selected brush, while the fill and frame records name a brush of
    // their own.
    if (function == META_PAINTREGION) {
        m_device.fillRegion(rgn->region, m_device.state().brush);
        return;
    }
    if (function == META_INVERTREGION) {
        m_device.invertRegion(rgn->region);
        return;
    }
    // Inverting has returned above because its record may end after the first parameter; only the
    // fill and frame rows in the table promise a second one.
    const GdiBrush *brush = m_device.objectAs<GdiBrush>(quint16(p(r, 1)));
    if (!brush)
        return;
    if (function == META_FILLREGION)
        m_device.fillRegion(rgn->region, *brush);
    else
        m_device.frameRegion(rgn->region, *brush, p(r, 3), p(r, 2));
}

QRegion WmfPlayer::region(const LittleEndianReader &r) const
{
    // Scans of rectangles from offset 28, logical units.
    std::vector<QRect> rects;
    // A negative count of scans gives an empty region, not an error.
    const qint64 scans = std::max<qint16>(0, r.i16(16));
    qint64 offset = 28;
    // The mapping is taken once, at creation: a later change of window or viewport does not move a
    // region already made.
    const QTransform t = m_device.logicalToPicture();
    for (qint64 i = 0; i < scans && r.has(offset, 6); ++i) {
        // A scan is a count of x values, top, bottom, the x values as left and right pairs, and
        // one closing word. A count of 4 gives two rectangles and a scan of 6 + 8 + 2 = 16 bytes.
        const qint64 count = r.u16(offset);
        const double top = r.i16(offset + 2), bottom = r.i16(offset + 4);
        // A scan cut short ends the reading, but the rectangles gathered so far still make the
        // region.
        if (!r.has(offset + 6, count * 2 + 2))
            break;
        // Steps by pairs; with an odd count the last x has no partner and is left out.
        for (qint64 j = 0; j + 1 < count; j += 2)
            rects.push_back(pixelRect(t.mapRect(QRectF(QPointF(r.i16(offset + 6 + 2 * j), top),
                                                       QPointF(r.i16(offset + 8 + 2 * j), bottom)))));
        offset += 6 + count * 2 + 2;
    }
    return m_device.regionFromRects(rects);
}

// Every record the player draws or keeps, with the parameters it needs; a
// record with fewer is skipped. Palettes, escapes and the rest draw nothing here.
const RecordTable<WmfPlayer, 256> &WmfPlayer::records()
{
    using R = const LittleEndianReader &;
    using W = WmfPlayer &;
    using Row = RecordRow<WmfPlayer>;
    // Each row holds the function, the least record size in bytes and the handler. The size covers
    // only the fixed parameters: handlers of records with variable data, such as points or
    // strings, check the rest themselves. The handler's third argument is the function, used where
    // one method serves several records. The lambdas capture nothing, so the table can be a
    // compile-time constant shared by every player.
    static constexpr RecordTable<WmfPlayer, 256> table(std::array{
        Row{META_SETBKCOLOR, params(2), [](W w, R r, quint32) { w.m_device.state().bkColor = MetafileDevice::colorRef(r.u32(6)); }},
        Row{META_SETTEXTCOLOR, params(2), [](W w, R r, quint32) { w.m_device.state().textColor = MetafileDevice::colorRef(r.u32(6)); }},
        Row{META_SETBKMODE, params(1), [](W w, R r, quint32) { w.m_device.state().bkMode = p(r, 0); }},
        Row{META_SETMAPMODE, params(1), [](W w, R r, quint32) { w.m_device.setMapMode(p(r, 0)); }},
        Row{META_SETROP2, params(1), [](W w, R r, quint32) { w.m_device.state().rop2 = p(r, 0); }},
        Row{META_SETPOLYFILLMODE, params(1), [](W w, R r, quint32) { w.m_device.state().polyFillMode = p(r, 0); }},
        Row{META_SETTEXTCHAREXTRA, params(1), [](W w, R r, quint32) { w.m_device.state().charExtra = p(r, 0); }},
        Row{META_SETTEXTALIGN, params(1), [](W w, R r, quint32) { w.m_device.state().textAlign = quint16(p(r, 0)); }},
        Row{META_SETWINDOWORG, params(2), [](W w, R r, quint32) { w.m_device.setWindowOrg(pt(r, 0)); }},
        Row{META_SETWINDOWEXT, params(2), [](W w, R r, quint32) { w.m_device.setWindowExt(pt(r, 0)); }},
        Row{META_SETVIEWPORTORG, params(2), [](W w, R r, quint32) { w.m_device.setViewportOrg(pt(r, 0)); }},
        Row{META_SETVIEWPORTEXT, params(2), [](W w, R r, quint32) { w.m_device.setViewportExt(pt(r, 0)); }},
        Row{META_OFFSETWINDOWORG, params(2),
            [](W w, R r, quint32) { w.m_device.setWindowOrg(w.m_device.state().windowOrg + pt(r, 0)); }},
        Row{META_OFFSETVIEWPORTORG, params(2),
            [](W w, R r, quint32) { w.m_device.setViewportOrg(w.m_device.state().viewportOrg + pt(r, 0)); }},
        Row{META_SCALEWINDOWEXT, params(4),
            [](W w, R r, quint32) { w.m_device.scaleWindowExt(p(r, 3), p(r, 2), p(r, 1), p(r, 0)); }},
        Row{META_SCALEVIEWPORTEXT, params(4),
            [](W w, R r, quint32) { w.m_device.scaleViewportExt(p(r, 3), p(r, 2), p(r, 1), p(r, 0)); }},
        Row{META_MOVETO, params(2), [](W w, R r, quint32) { w.m_device.moveTo(pt(r, 0)); }},
        Row{META_LINETO, params(2), [](W w, R r, quint32) { w.m_device.lineTo(pt(r, 0)); }},
        Row{META_EXCLUDECLIPRECT, params(4), [](W w, R r, quint32) { w.m_device.excludeClipRect(box(r, 0)); }},
        Row{META_INTERSECTCLIPRECT, params(4), [](W w, R r, quint32) { w.m_device.intersectClipRect(box(r, 0)); }},
        Row{META_OFFSETCLIPRGN, params(2), [](W w, R r, quint32) { w.m_device.offsetClip(pt(r, 0)); }},
        Row{META_ELLIPSE, params(4), [](W w, R r, quint32) { w.m_device.ellipse(box(r, 0)); }},
        Row{META_RECTANGLE, params(4), [](W w, R r, quint32) { w.m_device.rectangle(box(r, 0)); }},
        Row{META_ROUNDRECT, params(6), [](W w, R r, quint32) { w.m_device.roundRect(box(r, 2), QSizeF(p(r, 1), p(r, 0))); }},
        Row{META_ARC, params(8),
            [](W w, R r, quint32) { w.m_device.arc(box(r, 4), pt(r, 2), pt(r, 0), MetafileDevice::ArcKind::Arc); }},
        Row{META_PIE, params(8),
            [](W w, R r, quint32) { w.m_device.arc(box(r, 4), pt(r, 2), pt(r, 0), MetafileDevice::ArcKind::Pie); }},
        Row{META_CHORD, params(8),
            [](W w, R r, quint32) { w.m_device.arc(box(r, 4), pt(r, 2), pt(r, 0), MetafileDevice::ArcKind::Chord); }},
        Row{META_SETPIXEL, params(4),
            [](W w, R r, quint32) { w.m_device.setPixel(pt(r, 2), MetafileDevice::colorRef(r.u32(6))); }},
        Row{META_PATBLT, params(6),
            [](W w, R r, quint32) { w.m_device.patBlt(QRectF(p(r, 5), p(r, 4), p(r, 3), p(r, 2)), r.u32(6)); }},
        Row{META_POLYGON, params(1), [](W w, R r, quint32) {
            // The table ensures only the count; points() checks the rest and returns nothing for a
            // negative or too large one.
            const QVector<QPointF> pts = w.points(r, 8, p(r, 0));
            if (!pts.isEmpty())
                w.m_device.polygons({pts});
        }},
        Row{META_POLYLINE, params(1), [](W w, R r, quint32) {
            const QVector<QPointF> pts = w.points(r, 8, p(r, 0));
            if (!pts.isEmpty())
                w.m_device.polyline(pts, false);
        }},
        Row{META_POLYPOLYGON, params(1), [](W w, R r, quint32) { w.polyPolygon(r); }},
        Row{META_TEXTOUT, params(1), [](W w, R r, quint32) { w.textOut(r); }},
        Row{META_EXTTEXTOUT, params(4), [](W w, R r, quint32) { w.extTextOut(r); }},
        Row{META_SAVEDC, 0, [](W w, R, quint32) { w.m_device.saveDC(); }},
        Row{META_RESTOREDC, params(1), [](W w, R r, quint32) { w.m_device.restoreDC(p(r, 0)); }},
        Row{META_SELECTOBJECT, params(1), [](W w, R r, quint32) { w.m_device.selectObject(quint16(p(r, 0))); }},
        Row{META_DELETEOBJECT, params(1), [](W w, R r, quint32) { w.m_device.deleteObject(quint16(p(r, 0))); }},
        Row{META_SELECTCLIPREGION, params(1), [](W w, R r, quint32) {
            // An index that does not lead to a region removes the clip instead of leaving the old
            // one in force.
            if (const GdiRegion *rgn = w.m_device.objectAs<GdiRegion>(quint16(p(r, 0))))
                w.m_device.combineClip(rgn->region, RGN_COPY);
            else
                w.m_device.resetClip();
        }},
        Row{META_CREATEPENINDIRECT, params(5), [](W w, R r, quint32) {
            GdiPen pen;
            pen.style = quint16(p(r, 0));
            // The width is a pair of words of which only the first is read; the second, parameter
            // 2, is why the colour starts at byte 12.
            pen.width = std::abs(p(r, 1));
            pen.color = MetafileDevice::colorRef(r.u32(12));
            w.addObject(pen);
        }},
        Row{META_CREATEBRUSHINDIRECT, params(4), [](W w, R r, quint32) {
            GdiBrush brush;
            // Style, colour and hatch lie at bytes 6, 8 and 12: the colour takes parameters 1 and
            // 2, so the hatch is parameter 3.
            brush.style = normalizedBrushStyle(quint16(p(r, 0)));
            brush.color = MetafileDevice::colorRef(r.u32(8));
            brush.hatch = quint16(p(r, 3));
            w.addObject(brush);
        }},
        Row{META_DIBCREATEPATTERNBRUSH, params(2), [](W w, R r, quint32) {
            // The style tells whether a device-independent bitmap follows. For BS_PATTERN the data
            // is not decoded and an empty image is passed on, but the brush is still added so that
            // it takes its slot.
            const bool dib = quint16(p(r, 0)) != BS_PATTERN;
            w.addObject(dibPatternBrush(dib ? decodePackedDib(r.bytes(10, r.size() - 10)) : QImage()));
        }},
        // A device-dependent bitmap; drawn as a mid grey.
        Row{META_CREATEPATTERNBRUSH, 0,
            [](W w, R, quint32) { w.addObject(GdiBrush{BS_SOLID, patternBrushGrey(), 0, {}}); }},
        Row{META_CREATEFONTINDIRECT, params(9), [](W w, R r, quint32) { w.addObject(readLogFont(r, 6, 2)); }},
        Row{META_CREATEPALETTE, 0, [](W w, R, quint32) { w.addObject(GdiPalette{}); }},
        Row{META_CREATEREGION, 0, [](W w, R r, quint32) { w.addObject(GdiRegion{w.region(r)}); }},
        Row{META_PAINTREGION, params(1), [](W w, R r, quint32 f) { w.regionRecord(r, quint16(f)); }},
        Row{META_INVERTREGION, params(1), [](W w, R r, quint32 f) { w.regionRecord(r, quint16(f)); }},
        Row{META_FILLREGION, params(2), [](W w, R r, quint32 f) { w.regionRecord(r, quint16(f)); }},
        Row{META_FRAMEREGION, params(4), [](W w, R r, quint32 f) { w.regionRecord(r, quint16(f)); }},
        Row{META_DIBBITBLT, params(9), [](W w, R r, quint32 f) { w.dibBlt(r, quint16(f)); }},
        Row{META_DIBSTRETCHBLT, params(11), [](W w, R r, quint32 f) { w.dibBlt(r, quint16(f)); }},
        Row{META_BITBLT, params(9), [](W w, R r, quint32 f) { w.dibBlt(r, quint16(f)); }},
        Row{META_STRETCHBLT, params(11), [](W w, R r, quint32 f) { w.dibBlt(r, quint16(f)); }},
        Row{META_FLOODFILL, params(4), [](W w, R r, quint32) {
            // The colour fills parameters 0 and 1, so the point starts at 2.
            w.m_device.floodFill(pt(r, 2), MetafileDevice::colorRef(r.u32(6)), false);
        }},
        Row{META_EXTFLOODFILL, params(5), [](W w, R r, quint32) {
            // The fill mode comes first here and moves colour and point one word on from
            // META_FLOODFILL: the colour to byte 8, the point to parameter 3.
            w.m_device.floodFill(pt(r, 3), MetafileDevice::colorRef(r.u32(8)), p(r, 0) == FLOODFILLSURFACE);
        }},
        Row{META_STRETCHDIB, params(11), [](W w, R r, quint32) { w.stretchDib(r); }},
        Row{META_SETDIBTODEV, params(9), [](W w, R r, quint32) { w.setDibToDevice(r); }},
    });
    return table;
}

} // namespace

// The device keeps what the records set, so the caller prepares it beforehand and finds the result
// in it afterwards. The MetafileBitmapTooLarge that decodeBitmap16() throws is not caught here.
void playWmf(QByteArrayView records, MetafileDevice &device)
{
    playRecords<WmfPlayer>(records, device, 6, wmfRecordAt);
}
