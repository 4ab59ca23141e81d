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

} // namespace escapes
