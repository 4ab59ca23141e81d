#pragma once

// Files that the readers' own bounds do not stop in time: each costs far more
// time or memory than its size, so only the decoder helper's limits end it.
#include "tests/picture/HostileMetafiles.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace escapes {

using namespace gdi;
using hostile::emfOfPixels;
using hostile::repeated;

// One polyline zigzagging across a narrow, tall frame, as many points as fit.
inline QByteArray zigzagPolyline(qint64 bytes, int w, int h)
{
    const qint64 points = (bytes - 200) / 4;
    Bytes b;
    b.i32(0).i32(0).i32(w).i32(h).u32(quint32(points));
    for (qint64 i = 0; i < points; ++i)
        b.i16(qint16(i % 2 ? w : 0)).i16(qint16(i * h / points));
    return emfOfPixels(emrRaw(EMR_POLYLINE16, b.data()), w, h);
}

// Two-point polygons, each spanning the frame's height.
inline QByteArray thinPolygons(qint64 bytes, int side)
{
    const qint64 polygons = (bytes - 200) / 12;
    Bytes b;
    b.i32(0).i32(0).i32(side).i32(side).u32(quint32(polygons)).u32(quint32(polygons * 2));
    for (qint64 i = 0; i < polygons; ++i)
        b.u32(2);
    for (qint64 i = 0; i < polygons; ++i)
        b.i16(qint16(i % side)).i16(0).i16(qint16(i % side + 1)).i16(qint16(side));
    return emfOfPixels(hostile::emfSolidBrush(1) + emrRaw(EMR_POLYPOLYGON16, b.data()), side, side);
}

// A clip region of 2048 one-pixel strips selected again before each pixel painted.
inline QByteArray clipStripPaints(qint64 bytes, int side)
{
    const QByteArray head = hostile::wmfRegion(2048, side);
    return wmfFile(repeated(head, wmr(META_SELECTCLIPREGION, {0}) + wmr(META_SETPIXEL, {0, 0, 5, 5}), bytes),
                   qint16(side), qint16(side));
}

// Text in a font forty times as wide as it is high, one character a record.
inline QByteArray stretchedText(qint64 bytes, int side)
{
    return hostile::glyphsInFont(bytes, side, -200, 8000);
}

// A 16 x 16 arithmetic-coded JPEG whose frame header then claims side x side:
// the reader decodes a picture of that size from a few bytes.
inline QByteArray arithmeticJpegClaiming(int side)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 16;
    cinfo.image_height = 16;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    cinfo.arith_code = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    unsigned char row[16] = {};
    while (cinfo.next_scanline < 16) {
        JSAMPROW rows[] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray file(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    const qsizetype sof = file.indexOf("\xFF\xC9");
    Q_ASSERT(sof > 0);
    file[sof + 5] = char(side >> 8);
    file[sof + 6] = char(side);
    file[sof + 7] = char(side >> 8);
    file[sof + 8] = char(side);
    return file;
}

// A path of Bezier curves widened three times with a wide pen, then filled:
// each widening multiplies the curves, and the last outline is held whole.
inline QByteArray widenedBeziers(qint64 bytes, int side, qint32 pen = 7)
{
    const qint64 curves = std::max<qint64>(1, (bytes - 400) / 12);
    Bytes b;
    b.i32(0).i32(0).i32(side).i32(side).u32(quint32(1 + 3 * curves)).i16(0).i16(0);
    for (qint64 i = 0; i < curves; ++i)
        b.i16(qint16(side)).i16(qint16(i % side)).i16(0).i16(qint16((i + 5) % side)).i16(qint16(i % 2 ? side : 0))
            .i16(qint16(side / 2));
    const QByteArray head = emr(EMR_CREATEPEN, {1, 0, pen, 0, 0x000000}) + emr(EMR_SELECTOBJECT, {1});
    const QByteArray path = emr(EMR_BEGINPATH, {}) + emrRaw(EMR_POLYBEZIER16, b.data()) + emr(EMR_ENDPATH, {})
        + emr(EMR_WIDENPATH, {}) + emr(EMR_WIDENPATH, {}) + emr(EMR_WIDENPATH, {}) + hostile::emfSolidBrush(2)
        + emr(EMR_FILLPATH, {0, 0, side, side});
    return emfOfPixels(head + path, side, side);
}

// A LOGFONTW in an Arial of the given height, width and slant, as object 1,
// then glyph numbers first .. first + count - 1 in it at the picture's middle.
inline QByteArray glyphRun(int side, qint32 height, qint32 width, bool italic, int first, int count)
{
    Bytes font;
    font.u32(1).i32(height).i32(width).i32(0).i32(0).i32(400).u8(italic ? 1 : 0).u8(0).u8(0).u8(0).u8(0).u8(0)
        .u8(0).u8(0);
    for (QChar c : QStringLiteral("Arial"))
        font.u16(c.unicode());
    while (font.size() < 4 + 92)
        font.u16(0);
    Bytes text;
    text.i32(0).i32(0).i32(side).i32(side).u32(1).f32(1).f32(1).i32(0).i32(side / 2).u32(quint32(count)).u32(76)
        .u32(ETO_GLYPH_INDEX).i32(0).i32(0).i32(0).i32(0).u32(0);
    for (int g = 0; g < count; ++g)
        text.u16(quint16(first + g));
    text.pad(4);
    return emrRaw(EMR_EXTCREATEFONTINDIRECTW, font.data()) + emr(EMR_SELECTOBJECT, {1})
        + emrRaw(EMR_EXTTEXTOUTW, text.data());
}

// Glyph numbers in runs, every glyph of the font in each of many variants of
// it (heights just under the size the painter caches glyphs at, widths up to
// five times the usual, slants): the text engine keeps every glyph of every
// variant it rendered.
inline QByteArray glyphFontVariants(qint64 bytes, int side)
{
    constexpr int glyphs = 2600, perRun = 520, runs = glyphs / perRun;
    QByteArray records;
    for (int i = 0; records.size() < bytes; ++i) {
        const int variant = i / runs;
        records += glyphRun(side, -(56 + variant % 7), variant / 7 % 12 * 20, variant / 84 % 2, 3 + i % runs * perRun,
                            perRun);
    }
    return emfOfPixels(records, side, side);
}

// Every glyph of an italic font 49 pixels high and about 24 times as wide:
// the font rasteriser fails on some of them, and the text engine then
// copies from a glyph image it never got.
inline QByteArray wideItalicGlyphs(int side)
{
    return emfOfPixels(glyphRun(side, -49, 525, true, 0, 2600), side, side);
}

// A 256 x 256 monochrome pattern brush, then path fills with no path: each
// fill recolours the whole pattern and paints nothing.
inline QByteArray emptyMonoFills(qint64 bytes, int side)
{
    Bytes info;
    info.u32(40).i32(256).i32(256).u16(1).u16(1).u32(0).u32(256 * 32).i32(0).i32(0).u32(2).u32(0)
        .u32(0x000000).u32(0xFFFFFF);
    Bytes bits;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 32; ++x)
            bits.u8(quint8(y % 2 ? 0xAA : 0x55));
    const QByteArray brush = emrRaw(EMR_CREATEMONOBRUSH, Bytes().u32(1).u32(0).u32(32).u32(quint32(info.size()))
                                                           .u32(quint32(32 + info.size())).u32(quint32(bits.size()))
                                                           .raw(info.data()).raw(bits.data()).data());
    return emfOfPixels(repeated(brush + emr(EMR_SELECTOBJECT, {1}), emr(EMR_FILLPATH, {}), bytes),
                       side, side);
}

// A 2 x 2 bitmap stretched over the whole picture under a rotation, as many
// times as fit: a few bytes a record, every pixel of the picture mapped back
// through the rotation each time.
inline QByteArray rotatedStretches(qint64 bytes, int side)
{
    const QByteArray info = Bytes().u32(40).i32(2).i32(2).u16(1).u16(32).u32(0).u32(16).i32(0).i32(0).u32(0).u32(0).data();
    const QByteArray bits = Bytes().u32(0x000000).u32(0xFFFFFF).u32(0x00FF00).u32(0x0000FF).data();
    Bytes blit;
    blit.i32(0).i32(0).i32(side).i32(side).i32(-side / 2).i32(-side / 2).i32(0).i32(0).i32(2).i32(2)
        .u32(80).u32(quint32(info.size())).u32(quint32(80 + info.size())).u32(quint32(bits.size())).u32(0).u32(SRCCOPY)
        .i32(2 * side).i32(2 * side).raw(info).raw(bits);
    // About the picture's centre by 30 degrees.
    const float c = 0.8660254f, s = 0.5f;
    const QByteArray rotation = emrRaw(EMR_SETWORLDTRANSFORM, Bytes().f32(c).f32(s).f32(-s).f32(c)
                                                                 .f32(float(side) / 2).f32(float(side) / 2).data());
    return emfOfPixels(repeated(rotation, emrRaw(EMR_STRETCHDIBITS, blit.data()), bytes - 108), side, side);
}

} // namespace escapes
