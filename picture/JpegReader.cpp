#include "JpegReader.h"

#include "PictureBuffer.h"
#include "PictureError.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// A crafted progressive file can repeat tiny scans for minutes; real files
// have at most a few dozen.
constexpr int MaxScans = 1000;

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool tooManyScans;
};

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

// Warnings (corrupt data, a premature end) are not failures.
void emitMessage(j_common_ptr, int)
{
}

void outputMessage(j_common_ptr)
{
}

void progress(j_common_ptr cinfo)
{
    const auto *dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > MaxScans) {
        reinterpret_cast<ErrorManager *>(cinfo->err)->tooManyScans = true;
        errorExit(cinfo);
    }
}

// The frames that call setjmp hold no locals with destructors, so a longjmp
// out of libjpeg skips nothing. Each returns false when libjpeg failed.

bool readHeader(j_decompress_ptr cinfo, ErrorManager *err, const QByteArray *file,
                jpeg_progress_mgr *monitor)
{
    if (setjmp(err->jump))
        return false;
    jpeg_create_decompress(cinfo);
    cinfo->progress = monitor;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char *>(file->constData()),
                 static_cast<unsigned long>(file->size()));
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        cinfo->out_color_space = JCS_CMYK;
    } else {
        // BGRA fills the fourth byte with 0xFF, which RGB32 asks for; its
        // memory layout is that of Format_RGB32 on little-endian machines.
        cinfo->out_color_space = JCS_EXT_BGRA;
    }
    jpeg_calc_output_dimensions(cinfo);
    return true;
}

bool decode(j_decompress_ptr cinfo, ErrorManager *err, uchar *bits, qsizetype bytesPerLine)
{
    if (setjmp(err->jump))
        return false;
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = bits + qsizetype(cinfo->output_scanline) * bytesPerLine;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// CMYK rows are decoded in place into the picture's own rows (4 bytes a pixel
// either way). Adobe writes the inks inverted, so its values are already
// 255 - ink; other writers store the ink itself.
void convertCmyk(QImage &picture, bool inverted)
{
    for (int y = 0; y < picture.height(); ++y) {
        uchar *p = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x, p += 4) {
            quint32 c = p[0], m = p[1], ye = p[2], k = p[3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                ye = 255 - ye;
                k = 255 - k;
            }
            *reinterpret_cast<QRgb *>(p) = qRgb(int(c * k / 255), int(m * k / 255),
                                                int(ye * k / 255));
        }
    }
}

// Destroys the decompressor however ReadJpeg leaves.
struct Decompressor
{
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    jpeg_progress_mgr monitor{};
    bool created = false;

    ~Decompressor() { destroy(); }
    void destroy()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
        created = false;
    }
    [[noreturn]] void fail()
    {
        const int code = err.pub.msg_code;
        const bool scans = err.tooManyScans;
        destroy();
        if (scans)
            throw EPictureError(QStringLiteral("JPEG file has too many scans"));
        throw EPictureError(QStringLiteral("JPEG error #%1").arg(code));
    }
};

} // namespace

QImage ReadJpeg(const QByteArray &file)
{
    Decompressor d;
    d.cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = errorExit;
    d.err.pub.emit_message = emitMessage;
    d.err.pub.output_message = outputMessage;
    d.monitor.progress_monitor = progress;
    d.created = true;
    if (!readHeader(&d.cinfo, &d.err, &file, &d.monitor))
        d.fail();

    // libjpeg has no backing store, so this caps the coefficient buffer of a
    // progressive file, whatever size its header claims.
    d.cinfo.mem->max_memory_to_use = long(std::min<qint64>(pictureByteLimit() * 2, LONG_MAX));
    // Even a picture of one flat colour costs the encoder some bits per 8 x 8
    // block, so no real file holds more than about 2^16 pixels a byte; a
    // header claiming more would only make us fill a huge buffer with grey.
    const qint64 width = d.cinfo.output_width;
    const qint64 height = d.cinfo.output_height;
    if (width * height / 65536 > file.size())
        throw EPictureError(QStringLiteral("JPEG file is too short for a picture of %1 x %2 pixels")
                                .arg(width)
                                .arg(height));
    // Refused here, before libjpeg allocates anything for the picture.
    QImage picture = allocatePicture(width, height);
    if (!decode(&d.cinfo, &d.err, picture.bits(), picture.bytesPerLine()))
        d.fail();
    const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
    const bool inverted = d.cinfo.saw_Adobe_marker;
    d.destroy();
    if (cmyk)
        convertCmyk(picture, inverted);
    return picture;
}
