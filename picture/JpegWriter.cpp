#include "picture/JpegWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include "picture/JpegEncoding.h"
#include "picture/JpegErrorManager.h"
#include "picture/PictureError.h"
#include "picture/ReplacingFile.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// Streams the encoded bytes into the file a buffer at a time, so the
// whole JPEG never sits in memory. A failed write ends the compression
// through error_exit; writeFailed tells it apart from libjpeg's own errors.
struct JpegFileDest {
    jpeg_destination_mgr pub;
    ReplacingFile *file;
    bool writeFailed;
    JOCTET buffer[kJpegWriteBuffer];
};

bool writeAll(JpegFileDest *dest, qint64 size)
{
    if (dest->file->write(reinterpret_cast<const char *>(dest->buffer), size))
        return true;
    dest->writeFailed = true;
    return false;
}

void destInit(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<JpegFileDest *>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
}

boolean destEmpty(j_compress_ptr cinfo)
{
    // libjpeg calls this with the whole buffer full, whatever free_in_buffer says.
    auto *dest = reinterpret_cast<JpegFileDest *>(cinfo->dest);
    if (!writeAll(dest, sizeof dest->buffer))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    destInit(cinfo);
    return TRUE;
}

void destTerm(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<JpegFileDest *>(cinfo->dest);
    if (!writeAll(dest, qint64(sizeof dest->buffer - dest->pub.free_in_buffer)))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// QImage's 32-bit pixels are 0xffRRGGBB words; in memory that is B, G, R, X
// on a little-endian machine and X, R, G, B on a big-endian one. libjpeg
// reads the picture's own rows that way, without a copy of the piece.
constexpr J_COLOR_SPACE kPictureColorSpace =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// Destroys the compressor however saveJpeg leaves. Zeroed, so destroying it
// is safe even if creating it failed half way.
struct Compressor
{
    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};

    ~Compressor() { jpeg_destroy_compress(&cinfo); }
};

// The frame that calls setjmp holds no locals with destructors, so a longjmp
// out of libjpeg skips nothing. Returns false when libjpeg failed.
bool compress(j_compress_ptr cinfo, JpegErrorManager *err, JpegFileDest *dest, const QImage *picture,
              const QRect *piece, int quality)
{
    if (setjmp(err->jump))
        return false;
    jpeg_create_compress(cinfo);
    dest->pub.init_destination = destInit;
    dest->pub.empty_output_buffer = destEmpty;
    dest->pub.term_destination = destTerm;
    cinfo->dest = &dest->pub;

    setJpegEncoding(cinfo, piece->width(), piece->height(), 4, kPictureColorSpace, quality);

    jpeg_start_compress(cinfo, TRUE);
    // The piece's rows, top first, each starting at the piece's left column.
    // libjpeg only reads its input, so the const can go.
    constexpr int kRowsPerCall = 16;
    JSAMPROW rows[kRowsPerCall];
    const int bytesToLeft = piece->left() * 4;
    while (cinfo->next_scanline < cinfo->image_height) {
        const int first = piece->top() + int(cinfo->next_scanline);
        const int count = qMin(kRowsPerCall, piece->bottom() + 1 - first);
        for (int i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(picture->constScanLine(first + i) + bytesToLeft);
        jpeg_write_scanlines(cinfo, rows, JDIMENSION(count));
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// On failure destroys the compressor and throws.
void compressInto(JpegFileDest &dest, const QImage &picture, const QRect &piece, int quality,
                  const QString &fullPath)
{
    Compressor c;
    c.cinfo.err = initJpegErrors(c.err);
    if (compress(&c.cinfo, &c.err, &dest, &picture, &piece, quality))
        return;
    if (dest.writeFailed)
        throw EPictureError(fileErrorMessage("Cannot write file", fullPath, dest.file->errorString()));
    throw EPictureError(jpegErrorMessage(c.err));
}

// Asks the file system about the name before anything is written, so a name
// it cannot hold (too long, a folder, a file that may not be replaced, a
// folder on the way that is a file) fails as a creation with its own reason.
// A missing file is what a save usually creates; a missing folder fails when
// the file is created.
void checkTarget(const QString &fileName, const QString &fullPath)
{
    const QByteArray native = QFile::encodeName(fileName);
    struct stat info;
    int error = 0;
    if (::stat(native.constData(), &info) != 0) {
        if (errno != ENOENT)
            error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (::access(native.constData(), W_OK) != 0) {
        error = errno;
    }
    if (error != 0)
        throw EPictureError(fileErrorMessage("Cannot create file", fullPath,
                                             QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

void saveJpeg(const QImage &picture, const QRect &piece, int quality, const QString &fileName)
{
    Q_ASSERT(picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32);
    // Checked before the file is touched, so a refused save leaves no trace.
    if (piece.width() <= 0 || piece.height() <= 0)
        throw EPictureError(QStringLiteral("The selection is empty: there is nothing to save"));
    if (!picture.rect().contains(piece))
        throw EPictureError(QStringLiteral("The selection reaches outside the picture: there is nothing to save"));

    const QString fullPath = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    checkTarget(fileName, fullPath);
    // The stream goes to a temporary file beside the target, which replaces
    // the target only once everything is written and synced; on any failure
    // the temporary file goes and an earlier file stays as it was.
    ReplacingFile file(fileName);
    if (!file.open())
        throw EPictureError(fileErrorMessage("Cannot create file", fullPath, file.errorString()));

    auto dest = std::make_unique<JpegFileDest>();
    dest->file = &file;
    dest->writeFailed = false;
    compressInto(*dest, picture, piece, quality, fullPath);

    if (!file.commit())
        throw EPictureError(fileErrorMessage("Cannot write file", fullPath, file.errorString()));
}
