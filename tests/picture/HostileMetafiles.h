#pragma once

// Metafiles made to cost far more than they show: a few records repeated
// until the file reaches a given size. The tests play them small, the
// benchmark at 1 MB, and the fuzzers start from them.
#include "picture/GdiRecords.h"
#include "tests/picture/MetafileBuilder.h"

#include <QByteArray>

#include <QRect>

#include <algorithm>
#include <cmath>
#include <vector>

namespace hostile {

using namespace gdi;

// An EMF frame of w x h pixels, in 0.01 mm at 96 dpi.
inline QByteArray emfOfPixels(const QByteArray &records, int w, int h)
{
    return emfFile(records, qint32(std::llround(w * 2540.0 / 96)), qint32(std::llround(h * 2540.0 / 96)));
}

// Repeats `record` after `head` until the records reach `bytes`.
inline QByteArray repeated(QByteArray head, const QByteArray &record, qint64 bytes)
{
    while (head.size() + record.size() <= bytes)
        head += record;
    return head;
}

// RGNDATA with `count` rectangles of 100 x 100 that overlap their neighbours
// (side > 100).
inline QByteArray rgnData(qint64 count, int side, int seed)
{
    Bytes b;
    b.u32(32).u32(1).u32(quint32(count)).u32(quint32(count * 16)).i32(0).i32(0).i32(side).i32(side);
    for (qint64 i = 0; i < count; ++i) {
        const int x = int((i * 37 + seed) % (side - 100)), y = int((i * 53 + 3 * seed) % (side - 100));
        b.i32(x).i32(y).i32(x + 100).i32(y + 100);
    }
    return b.data();
}

// An 8-bit RLE bitmap that declares w x h pixels and holds only its end mark.
inline QByteArray rleInfo(int w, int h)
{
    return Bytes().u32(40).i32(w).i32(h).u16(1).u16(8).u32(1).u32(2).i32(0).i32(0).u32(2).u32(0)
        .u32(0x000000).u32(0xFFFFFF).data();
}
inline QByteArray rleBits() { return Bytes().u8(0).u8(1).u8(0).u8(0).data(); }

inline QByteArray emfSolidBrush(quint32 index)
{
    return emr(EMR_CREATEBRUSHINDIRECT, {qint32(index), 0, 0x0000FF, 0}) + emr(EMR_SELECTOBJECT, {qint32(index)});
}

// One EMR_FRAMERGN whose region is as many overlapping rectangles as fit.
inline QByteArray frameRegion(qint64 bytes, int side)
{
    const qint64 count = std::max<qint64>(2, (bytes - 300) / 16);
    const QByteArray rgn = rgnData(count, side, 0);
    const QByteArray record = emrRaw(EMR_FRAMERGN, Bytes().i32(0).i32(0).i32(side).i32(side).u32(quint32(rgn.size()))
                                                       .u32(1).i32(3).i32(3).raw(rgn).data());
    return emfOfPixels(emfSolidBrush(1) + record, side, side);
}

// Two clip regions of overlapping rectangles combined by XOR, then a fill through them.
inline QByteArray xorClip(qint64 bytes, int side)
{
    const qint64 count = std::max<qint64>(2, (bytes - 400) / 32);
    auto clip = [&](int mode, int seed) {
        const QByteArray rgn = rgnData(count, side, seed);
        return emrRaw(EMR_EXTSELECTCLIPRGN, Bytes().u32(quint32(rgn.size())).u32(quint32(mode)).raw(rgn).data());
    };
    return emfOfPixels(emfSolidBrush(1) + clip(RGN_COPY, 0) + clip(RGN_XOR, 50) + emr(EMR_RECTANGLE, {0, 0, side, side}), side, side);
}

// Bitmap records whose RLE bitmap declares a picture of w x h.
inline QByteArray rleStretch(qint64 bytes, int side, int w, int h)
{
    const QByteArray info = rleInfo(w, h), bits = rleBits();
    Bytes b;
    b.i32(0).i32(0).i32(side).i32(side).i32(0).i32(0).i32(0).i32(0).i32(w).i32(h)
        .u32(80).u32(quint32(info.size())).u32(quint32(80 + info.size())).u32(quint32(bits.size()))
        .u32(0).u32(SRCCOPY).i32(side).i32(side).raw(info).raw(bits);
    return emfOfPixels(repeated({}, emrRaw(EMR_STRETCHDIBITS, b.data()), bytes), side, side);
}

// Pattern brushes made from RLE bitmaps of w x h, each selected and used once.
inline QByteArray rleBrushes(qint64 bytes, int side, int w, int h, int brushes = 1 << 30)
{
    const QByteArray info = rleInfo(w, h), bits = rleBits();
    QByteArray records;
    for (int i = 0; i < brushes && records.size() < bytes; ++i) {
        const quint32 index = 1 + quint32(i % 16);
        records += emrRaw(EMR_CREATEDIBPATTERNBRUSHPT,
                          Bytes().u32(index).u32(0).u32(32).u32(quint32(info.size()))
                              .u32(quint32(32 + info.size())).u32(quint32(bits.size())).raw(info).raw(bits).data());
        records += emr(EMR_SELECTOBJECT, {qint32(index)}) + emr(EMR_RECTANGLE, {0, 0, 50, 50});
    }
    return emfOfPixels(records, side, side);
}

// One "W" a record in an Arial of the given height and width (logical units).
inline QByteArray glyphsInFont(qint64 bytes, int side, qint32 height, qint32 width)
{
    Bytes font;
    font.u32(1).i32(height).i32(width).i32(0).i32(0).i32(400).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
    for (QChar c : QStringLiteral("Arial"))
        font.u16(c.unicode());
    while (font.size() < 4 + 92)
        font.u16(0);
    const QByteArray head = emrRaw(EMR_EXTCREATEFONTINDIRECTW, font.data()) + emr(EMR_SELECTOBJECT, {1});
    // EMRTEXT: reference, count, string offset, options, rectangle, dx offset; then "W".
    const QByteArray text = emrRaw(EMR_EXTTEXTOUTW, Bytes().i32(0).i32(0).i32(side).i32(side).u32(1).f32(1).f32(1)
                                                       .i32(0).i32(side / 2).u32(1).u32(76).u32(0).i32(0).i32(0).i32(0)
                                                       .i32(0).u32(0).u16('W').u16(0).data());
    return emfOfPixels(repeated(head, text, bytes), side, side);
}

// Characters drawn one by one at the largest font size.
inline QByteArray bigGlyphs(qint64 bytes, int side)
{
    return glyphsInFont(bytes, side, -8192, 0);
}

// A clip region of many rectangles, then SaveDC and OffsetClipRgn in turn.
inline QByteArray emfClipOffsets(qint64 bytes, int side)
{
    const QByteArray rgn = rgnData(3270, side, 0);
    const QByteArray head = emrRaw(EMR_EXTSELECTCLIPRGN, Bytes().u32(quint32(rgn.size())).u32(5).raw(rgn).data());
    return emfOfPixels(repeated(head, emr(EMR_SAVEDC, {}) + emr(EMR_OFFSETCLIPRGN, {1, 1}), bytes), side, side);
}

// A clip region of many rectangles, moved before every pixel drawn through it.
inline QByteArray clipOffsetPaints(qint64 bytes, int side)
{
    const QByteArray rgn = rgnData(std::min<qint64>(30000, bytes / 64), side, 0);
    const QByteArray head = emrRaw(EMR_EXTSELECTCLIPRGN, Bytes().u32(quint32(rgn.size())).u32(5).raw(rgn).data());
    return emfOfPixels(repeated(head, emr(EMR_OFFSETCLIPRGN, {1, 0}) + emr(EMR_SETPIXELV, {10, 10, 0}), bytes), side, side);
}

// A clip of `rows` one-row strips on every other row, XOR `columns` strips
// one pixel wide down the whole picture: every row a band of its own, so the
// clip has about rows x 2 x (columns + 1/2) rectangles, and the span table
// Qt's painter makes for it (rows of its bounds x its rectangles) passes what
// an int counts long before the rectangles reach the region bound. Without
// rows, the columns alone: one band of them.
inline QByteArray xorStripsClip(qint64 rows, int columns, int w, int h)
{
    auto select = [](const std::vector<QRect> &rects, int mode) {
        Bytes b;
        b.u32(32).u32(1).u32(quint32(rects.size())).u32(quint32(16 * rects.size())).i32(0).i32(0).i32(0).i32(0);
        for (const QRect &r : rects)
            b.i32(r.left()).i32(r.top()).i32(r.right() + 1).i32(r.bottom() + 1);
        return emrRaw(EMR_EXTSELECTCLIPRGN, Bytes().u32(quint32(b.size())).u32(quint32(mode)).raw(b.data()).data());
    };
    std::vector<QRect> strips, columnStrips;
    for (qint64 i = 0; i < rows; ++i)
        strips.push_back(QRect(0, int(2 * i), w, 1));
    for (int j = 0; j < columns; ++j)
        columnStrips.push_back(QRect(2 * j + 1, 0, 1, h));
    if (strips.empty())
        return select(columnStrips, RGN_COPY);
    return select(strips, RGN_COPY) + select(columnStrips, RGN_XOR);
}

// That clip over 64 pixels by up to 30000 rows (15,000 strips, three columns:
// 105,000 rectangles in 240 KB), a fill through it, then pixels set one by one.
inline QByteArray xorStrips(qint64 bytes, int h)
{
    const qint64 rows = std::clamp<qint64>((bytes - 1024) / 32, 1, h / 2);
    const QByteArray head = emfSolidBrush(1) + xorStripsClip(rows, 3, 64, h) + emr(EMR_RECTANGLE, {0, 0, 64, h});
    return emfOfPixels(repeated(head, emr(EMR_SETPIXELV, {0, 2, 0x00FF00}), bytes), 64, h);
}

// META_CREATEREGION of `rects` small rectangles in rows of 100.
inline QByteArray wmfRegion(qint64 rects, int side)
{
    const qint64 perScan = 100, scans = (rects + perScan - 1) / perScan;
    Bytes b;
    b.u16(0).u16(6).u32(0).u16(0).i16(qint16(scans)).i16(qint16(2 * perScan)).i16(0).i16(0).i16(qint16(side)).i16(qint16(side));
    for (qint64 s = 0; s < scans; ++s) {
        const qint16 top = qint16(s * side / scans), bottom = qint16(top + 1);
        b.u16(quint16(2 * perScan)).i16(top).i16(bottom);
        for (qint64 i = 0; i < perScan; ++i)
            b.i16(qint16(i * side / perScan)).i16(qint16(i * side / perScan + 1));
        b.u16(quint16(2 * perScan));
    }
    return wmrRaw(META_CREATEREGION, b.data());
}

inline QByteArray wmfClipOffsets(qint64 bytes, int side)
{
    const QByteArray head = wmfRegion(3270, side) + wmr(META_SELECTCLIPREGION, {0});
    return wmfFile(repeated(head, wmr(META_SAVEDC, {}) + wmr(META_OFFSETCLIPRGN, {1, 1}), bytes), qint16(side), qint16(side));
}

// A DSTINVERT pattern blit over side x side pixels.
inline QByteArray invertBlit(int side)
{
    Bytes b;
    b.i32(0).i32(0).i32(side).i32(side).i32(0).i32(0).i32(side).i32(side).u32(DSTINVERT).i32(0).i32(0)
        .f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    return emrRaw(EMR_BITBLT, b.data());
}

inline QByteArray invertBlits(qint64 bytes, int side)
{
    return emfOfPixels(repeated({}, invertBlit(side), bytes), side, side);
}

// A region of many rectangles filled, framed and inverted in turn.
inline QByteArray wmfRegionPaint(qint64 bytes, int side)
{
    const QByteArray head = wmfRegion(std::min<qint64>(30000, bytes / 8), side)
        + wmrRaw(META_CREATEBRUSHINDIRECT, Bytes().u16(0).u32(0x0000FF).u16(0).data());
    // Region 0, brush 1.
    const QByteArray paint = wmr(META_FILLREGION, {0, 1}) + wmr(META_FRAMEREGION, {0, 1, 2, 2})
        + wmr(META_INVERTREGION, {0});
    return wmfFile(repeated(head, paint, bytes), qint16(side), qint16(side));
}

// R2_NOT rectangles over the whole picture.
inline QByteArray notRects(qint64 bytes, int w, int h)
{
    return emfOfPixels(repeated(emr(EMR_SETROP2, {6}), emr(EMR_RECTANGLE, {0, 0, w, h}), bytes), w, h);
}

// Transparent blits from an RLE source that declares w x h.
inline QByteArray transparentBlits(qint64 bytes, int side, int w, int h)
{
    const QByteArray info = rleInfo(w, h), bits = rleBits();
    Bytes b;
    b.i32(0).i32(0).i32(side).i32(side).i32(0).i32(0).i32(side).i32(side).u32(0xFFFFFF).i32(0).i32(0)
        .f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0).u32(108).u32(quint32(info.size()))
        .u32(quint32(108 + info.size())).u32(quint32(bits.size())).i32(w).i32(h).raw(info).raw(bits);
    return emfOfPixels(repeated({}, emrRaw(EMR_TRANSPARENTBLT, b.data()), bytes), side, side);
}

// One gradient fill of as many whole-picture rectangles as fit.
inline QByteArray gradientRects(qint64 bytes, int side)
{
    const qint64 rects = std::max<qint64>(1, (bytes - 200) / 8);
    Bytes b;
    b.i32(0).i32(0).i32(side).i32(side).u32(2).u32(quint32(rects)).u32(0);
    b.i32(0).i32(0).u16(0).u16(0xFF00).u16(0).u16(0);
    b.i32(side).i32(side).u16(0xFF00).u16(0).u16(0xFF00).u16(0);
    for (qint64 i = 0; i < rects; ++i)
        b.u32(0).u32(1);
    return emfOfPixels(emrRaw(EMR_GRADIENTFILL, b.data()), side, side);
}

// Object records without end: pens and palettes fill the object table.
inline QByteArray wmfPens(qint64 bytes, int side)
{
    const QByteArray pen = wmrRaw(META_CREATEPENINDIRECT, Bytes().u16(0).i16(1).i16(0).u32(0x000000).data());
    return wmfFile(repeated({}, pen, bytes) + wmr(META_RECTANGLE, {20, 20, 0, 0}), qint16(side), qint16(side));
}

inline QByteArray wmfPalettes(qint64 bytes, int side)
{
    const QByteArray palette = wmrRaw(META_CREATEPALETTE, Bytes().u16(0x300).u16(1).u32(0x00FF00).data());
    return wmfFile(repeated({}, palette, bytes) + wmr(META_RECTANGLE, {20, 20, 0, 0}), qint16(side), qint16(side));
}

// Blits of a 2 x 2 bitmap stretched over the picture under DSPDxax, an
// operation that only the per-pixel path evaluates.
inline QByteArray ropBlits(qint64 bytes, int side)
{
    const QByteArray info = Bytes().u32(40).i32(2).i32(2).u16(1).u16(32).u32(0).u32(16).i32(0).i32(0).u32(0).u32(0).data();
    const QByteArray bits = Bytes().u32(0x000000).u32(0xFFFFFF).u32(0x00FF00).u32(0x0000FF).data();
    Bytes b;
    b.i32(0).i32(0).i32(side).i32(side).i32(0).i32(0).i32(side).i32(side).u32(0x00E20746).i32(0).i32(0)
        .f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0).u32(108).u32(quint32(info.size()))
        .u32(quint32(108 + info.size())).u32(quint32(bits.size())).i32(2).i32(2).raw(info).raw(bits);
    return emfOfPixels(repeated(emfSolidBrush(1), emrRaw(EMR_STRETCHBLT, b.data()), bytes), side, side);
}

// Pattern blits under PATAND (DPa), also pixel by pixel.
inline QByteArray patAndBlits(qint64 bytes, int side)
{
    Bytes b;
    b.i32(0).i32(0).i32(side).i32(side).i32(0).i32(0).i32(side).i32(side).u32(0x00A000C9).i32(0).i32(0)
        .f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    return emfOfPixels(repeated(emfSolidBrush(1), emrRaw(EMR_BITBLT, b.data()), bytes), side, side);
}

// Flood fills up to a black border the picture does not have: each fills it all.
inline QByteArray floodFills(qint64 bytes, int side)
{
    return emfOfPixels(repeated(emfSolidBrush(1), emr(EMR_EXTFLOODFILL, {side / 2, side / 2, 0, 0}), bytes), side, side);
}

// A cosmetic pen with a user dash style of one pixel on, one off, drawing
// polylines that zigzag across the picture, each as long as is still dashed.
inline QByteArray userDashes(qint64 bytes, int side)
{
    const QByteArray pen = emrRaw(EMR_EXTCREATEPEN, Bytes().u32(1).u32(0).u32(0).u32(0).u32(0).u32(7).u32(1).u32(0)
                                                      .u32(0x000000).u32(0).u32(2).u32(1).u32(1).data());
    const int segments = std::max(2, (90 * side + 4096) / (side + 1));
    Bytes line;
    line.i32(0).i32(0).i32(side).i32(side).u32(quint32(segments + 1));
    for (int i = 0; i <= segments; ++i)
        line.i32(i % 2 ? side - 1 : 0).i32(i % side);
    return emfOfPixels(repeated(pen + emr(EMR_SELECTOBJECT, {1}), emrRaw(EMR_POLYLINE, line.data()), bytes), side, side);
}

// A wide pen's path widened, flattened and stroked, over and over.
inline QByteArray widenPaths(qint64 bytes, int side)
{
    Bytes line;
    line.i32(0).i32(0).i32(side).i32(side).u32(257);
    for (int i = 0; i <= 256; ++i)
        line.i32((i * 97) % side).i32((i * 61) % side);
    const QByteArray head = emr(EMR_CREATEPEN, {1, 0, 9, 0, 0x000000}) + emr(EMR_SELECTOBJECT, {1});
    const QByteArray path = emr(EMR_BEGINPATH, {}) + emrRaw(EMR_POLYLINE, line.data()) + emr(EMR_ENDPATH, {})
        + emr(EMR_WIDENPATH, {}) + emr(EMR_FLATTENPATH, {}) + emr(EMR_STROKEPATH, {0, 0, side, side});
    return emfOfPixels(repeated(head, path, bytes), side, side);
}

// Stretch blits of a device-dependent bitmap whose header declares w x h
// pixels and which carries none of them.
inline QByteArray wmfDdbStretch(qint64 bytes, int side, int w, int h)
{
    Bytes b;
    b.u32(SRCCOPY).i16(qint16(h)).i16(qint16(w)).i16(0).i16(0).i16(qint16(side)).i16(qint16(side)).i16(0).i16(0)
        .i16(0).i16(qint16(w)).i16(qint16(h)).i16(qint16((w + 15) / 16 * 2)).u8(1).u8(1).u32(0);
    return wmfFile(repeated({}, wmrRaw(META_STRETCHBLT, b.data()), bytes), qint16(side), qint16(side));
}

struct Pattern
{
    const char *name;       // also the seed's file name; its extension says the format
    // The file at about `bytes`; `full` uses the picture size the pattern was
    // found with, otherwise a small one.
    QByteArray (*make)(qint64 bytes, bool full);
};

inline const std::vector<Pattern> &patterns()
{
    static const std::vector<Pattern> list = {
        {"frame-region.emf", [](qint64 n, bool full) { return frameRegion(n, full ? 4096 : 512); }},
        {"xor-clip.emf", [](qint64 n, bool full) { return xorClip(n, full ? 4096 : 512); }},
        {"xor-strips.emf", [](qint64 n, bool full) { return xorStrips(n, full ? 30000 : 4096); }},
        {"rle-bitmap.emf", [](qint64 n, bool full) { return rleStretch(n, full ? 4096 : 256, 30000, 30000); }},
        {"rle-brushes.emf", [](qint64 n, bool full) { return rleBrushes(n, full ? 4096 : 256, 8192, 8192, 12); }},
        {"rle-tile-brushes.emf", [](qint64 n, bool full) { return rleBrushes(n, full ? 4096 : 256, 2048, 2048); }},
        {"big-glyphs.emf", [](qint64 n, bool full) { return bigGlyphs(n, full ? 8192 : 512); }},
        {"clip-offsets.emf", [](qint64 n, bool full) { return emfClipOffsets(n, full ? 4096 : 512); }},
        {"clip-offsets.wmf", [](qint64 n, bool full) { return wmfClipOffsets(n, full ? 4096 : 512); }},
        {"clip-offset-paints.emf", [](qint64 n, bool full) { return clipOffsetPaints(n, full ? 4096 : 512); }},
        {"invert-blits.emf", [](qint64 n, bool full) { return invertBlits(n, full ? 16384 : 512); }},
        {"region-paint.wmf", [](qint64 n, bool full) { return wmfRegionPaint(n, full ? 4096 : 512); }},
        {"not-rects.emf", [](qint64 n, bool full) { return full ? notRects(n, 30000, 8945) : notRects(n, 600, 200); }},
        {"transparent-blits.emf", [](qint64 n, bool full) { return transparentBlits(n, full ? 4096 : 256, 16384, 16384); }},
        {"gradient-rects.emf", [](qint64 n, bool full) { return gradientRects(n, full ? 4096 : 512); }},
        {"pens.wmf", [](qint64 n, bool full) { return wmfPens(n, full ? 4096 : 256); }},
        {"palettes.wmf", [](qint64 n, bool full) { return wmfPalettes(n, full ? 4096 : 256); }},
        {"rop-blits.emf", [](qint64 n, bool full) { return ropBlits(n, full ? 16384 : 512); }},
        {"patand-blits.emf", [](qint64 n, bool full) { return patAndBlits(n, full ? 16384 : 512); }},
        {"flood-fills.emf", [](qint64 n, bool full) { return floodFills(n, full ? 16384 : 512); }},
        {"user-dashes.emf", [](qint64 n, bool full) { return userDashes(n, full ? 4096 : 512); }},
        {"widen-paths.emf", [](qint64 n, bool full) { return widenPaths(n, full ? 1024 : 512); }},
        {"ddb-stretch.wmf", [](qint64 n, bool full) { return wmfDdbStretch(n, full ? 4096 : 256, 16384, 16384); }},
    };
    return list;
}

} // namespace hostile
