#include "picture/JpegReader.h"

#include "picture/JpegErrorManager.h"
#include "picture/PictureBuffer.h"
#include "picture/PictureError.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Every scan passes over all blocks of its components, even a scan with no
// data, so the work of a multi-scan file is the sum of its scans' blocks,
// plus the setting up of each scan (its tables and entropy decoder), which
// costs about as much as passing over a few dozen blocks. A file may use
// whichever is larger of two allowances:
// - passes over the whole frame: real progressive files cover the picture's
//   blocks about 5 to 6 times over (a DC scan of all components, AC bands one
//   component at a time, a refinement of each); this allows a greyscale file
//   with a scan for every coefficient, the longest script that spectral
//   selection allows on its own;
// - a fixed amount, about a second of decoding (2^25 block passes, measured
//   at 20 to 35 ns each, a scan's setting up at about 0.4 us): a legal file
//   may refine every coefficient of every component in up to 14 scans of
//   successive approximation (libjpeg's encoder writes up to 11), a few
//   hundred to a few thousand scans in all, which this lets through over
//   pictures of a megapixel or two. A crafted file of hundreds of empty scans
//   over a huge frame is still refused.
constexpr qint64 ScanPassesPerPicture = 64;
constexpr qint64 ScanWorkFloor = qint64(1) << 25;
constexpr qint64 ScanSetupBlocks = 32;

// The scans' work so far, kept beside libjpeg's progress monitor.
struct ScanBudget
{
    jpeg_progress_mgr pub;
    bool tooManyScans;
    int scanSeen;         // the last scan charged to the budget
    qint64 blocksLeft;    // blocks the remaining scans may still pass over
};

// Called before each piece of input work; the first call in a scan charges
// the whole scan, before any of its blocks are decoded.
void progress(j_common_ptr cinfo)
{
    const auto *dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto *budget = reinterpret_cast<ScanBudget *>(cinfo->progress);
    if (dinfo->input_scan_number == budget->scanSeen)
        return;
    budget->scanSeen = dinfo->input_scan_number;
    budget->blocksLeft -= ScanSetupBlocks;
    for (int i = 0; i < dinfo->comps_in_scan; ++i) {
        const jpeg_component_info *component = dinfo->cur_comp_info[i];
        budget->blocksLeft -= qint64(component->width_in_blocks) * component->height_in_blocks;
    }
    if (budget->blocksLeft < 0) {
        budget->tooManyScans = true;
        jpegErrorExit(cinfo);
    }
}

// The frames that call setjmp hold no locals with destructors, so a longjmp
// out of libjpeg skips nothing. Each returns false when libjpeg failed.

bool readHeader(j_decompress_ptr cinfo, JpegErrorManager *err, const QByteArray *file,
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

bool decode(j_decompress_ptr cinfo, JpegErrorManager *err, const QImage *picture, const RowsFinished *rowsFinished)
{
    if (setjmp(err->jump))
        return false;
    // The picture's own buffer: bits() of a const image does not detach it.
    uchar *bits = const_cast<uchar *>(picture->constBits());
    const qsizetype bytesPerLine = picture->bytesPerLine();
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = bits + qsizetype(cinfo->output_scanline) * bytesPerLine;
        jpeg_read_scanlines(cinfo, &row, 1);
        if (rowsFinished)
            (*rowsFinished)(*picture, int(cinfo->output_scanline));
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

// Coefficient blocks of the whole frame, one pass over every component.
qint64 frameBlocks(const jpeg_decompress_struct &cinfo)
{
    qint64 blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += qint64(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    return blocks;
}

// What libjpeg allocates for a decode, in bytes. A file with more than one
// scan keeps every coefficient of the frame (a JBLOCK per block, rows and
// columns rounded up to whole sampling groups). Beyond that libjpeg holds
// strips a few block rows high for each component and for the output:
// counted generously as four rows of 8 x the largest vertical sampling for
// every component at the output width, plus a fixed amount for tables.
qint64 libjpegWorkingBytes(j_decompress_ptr cinfo)
{
    auto roundUp = [](qint64 value, qint64 step) { return (value + step - 1) / step * step; };
    qint64 bytes = 1 << 20;
    if (jpeg_has_multiple_scans(cinfo)) {
        for (int c = 0; c < cinfo->num_components; ++c) {
            const jpeg_component_info &component = cinfo->comp_info[c];
            bytes += roundUp(component.width_in_blocks, component.h_samp_factor)
                     * roundUp(component.height_in_blocks, component.v_samp_factor) * qint64(sizeof(JBLOCK));
        }
    }
    const qint64 stripRows = 4 * qint64(DCTSIZE) * cinfo->max_v_samp_factor;
    bytes += stripRows * roundUp(cinfo->output_width, 2 * DCTSIZE * cinfo->max_h_samp_factor)
             * std::max(cinfo->num_components, 4);
    return bytes;
}

// The work of the file's scans as the progress monitor charges it, summed
// from their SOS headers without decoding anything, so that a file of many
// empty scans is refused before any buffer is set up. Markers are found as
// libjpeg finds them: segments skipped by their length, entropy-coded data
// running to the next 0xFF that is neither a stuffed zero nor a restart marker.
qint64 declaredScanBlocks(const QByteArray &file, const jpeg_decompress_struct &cinfo)
{
    const auto *data = reinterpret_cast<const uchar *>(file.constData());
    const qsizetype size = file.size();
    auto isRestart = [](uchar marker) { return marker >= 0xD0 && marker <= 0xD7; };
    qint64 blocks = 0;
    qsizetype at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF || data[at + 1] == 0xFF || data[at + 1] == 0 || isRestart(data[at + 1])) {
            ++at;
            continue;
        }
        const uchar marker = data[at + 1];
        if (marker == 0xD9)
            break;
        if (marker == 0x01 || marker == 0xD8) { // no length follows these
            at += 2;
            continue;
        }
        const qsizetype length = data[at + 2] << 8 | data[at + 3];
        if (marker == 0xDA && at + 4 < size) {
            blocks += ScanSetupBlocks;
            const int count = data[at + 4];
            for (int i = 0; i < count && at + 5 + 2 * i < size; ++i) {
                const int id = data[at + 5 + 2 * i];
                for (int c = 0; c < cinfo.num_components; ++c) {
                    const jpeg_component_info &component = cinfo.comp_info[c];
                    if (component.component_id == id) {
                        blocks += qint64(component.width_in_blocks) * component.height_in_blocks;
                        break;
                    }
                }
            }
            at += 2 + length;
            while (at + 1 < size) {
                const void *ff = std::memchr(data + at, 0xFF, size_t(size - at - 1));
                if (!ff) {
                    at = size;
                    break;
                }
                at = static_cast<const uchar *>(ff) - data;
                if (data[at + 1] != 0 && !isRestart(data[at + 1]))
                    break;
                at += 2;
            }
            continue;
        }
        at += 2 + length;
    }
    return blocks;
}

QString tooManyScans() { return QStringLiteral("JPEG file has too many scans"); }

// Destroys the decompressor however readJpeg leaves.
struct Decompressor
{
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err{};
    ScanBudget budget{};

    // libjpeg's destroy is a no-op on an object never created or already destroyed.
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    [[noreturn]] void fail() const
    {
        throw EPictureError(budget.tooManyScans ? tooManyScans() : jpegErrorMessage(err));
    }
};

} // namespace

QImage readJpeg(const QByteArray &file, const RowsFinished &rowsFinished)
{
    Decompressor d;
    d.cinfo.err = initJpegErrors(d.err);
    d.budget.pub.progress_monitor = progress;
    if (!readHeader(&d.cinfo, &d.err, &file, &d.budget.pub))
        d.fail();

    const qint64 width = d.cinfo.output_width;
    const qint64 height = d.cinfo.output_height;
    // Huffman codes are at least one bit long and a valid file codes at least
    // one symbol (its DC value) for every block of every component, so it
    // holds at least a bit per block. Arithmetic coding has no such floor (a
    // flat picture costs next to nothing), so those files are not judged.
    const qint64 blocks = frameBlocks(d.cinfo);
    if (!d.cinfo.arith_code && blocks > 8 * qint64(file.size()))
        throw EPictureError(QStringLiteral("JPEG file is too short for a picture of %1 x %2 pixels")
                                .arg(width)
                                .arg(height));
    d.budget.blocksLeft = std::max(ScanPassesPerPicture * blocks, ScanWorkFloor);
    if (jpeg_has_multiple_scans(&d.cinfo) && declaredScanBlocks(file, d.cinfo) > d.budget.blocksLeft)
        throw EPictureError(tooManyScans());
    // libjpeg has no backing store: its limit makes it fail, rather than
    // take more than was counted here, when it sets up its buffers.
    const qint64 libjpegBytes = libjpegWorkingBytes(&d.cinfo);
    d.cinfo.mem->max_memory_to_use = long(std::min<qint64>(libjpegBytes, LONG_MAX));
    // Refused here, before libjpeg allocates anything for the picture.
    checkPictureSize(width, height, libjpegBytes);
    QImage picture = allocatePicture(width, height);
    const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
    if (!decode(&d.cinfo, &d.err, &picture, cmyk || !rowsFinished ? nullptr : &rowsFinished))
        d.fail();
    const bool inverted = d.cinfo.saw_Adobe_marker;
    jpeg_destroy_decompress(&d.cinfo); // its buffers go before the conversion
    if (cmyk)
        convertCmyk(picture, inverted);
    return picture;
}
