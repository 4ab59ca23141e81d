#include "decoder/Answers.h"

#include <QByteArray>
#include <QString>

#include "picture/DecoderProtocol.h"
#include "picture/PictureError.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <unistd.h>

namespace decoder {

namespace {

// Rows are told a band at a time: the program copies each band while the
// next decodes, and a band costs it one wake-up and one copy call.
constexpr qsizetype BandBytes = qsizetype(2) << 20;

bool writeAll(const void *data, size_t bytes)
{
    const char *p = static_cast<const char *>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(ReplyFd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

ReplyHeader pictureHeader(ReplyKind kind, const QImage &picture)
{
    ReplyHeader h = replyHeader(kind);
    h.width = quint32(picture.width());
    h.height = quint32(picture.height());
    h.address = quint64(quintptr(picture.constBits()));
    return h;
}

[[noreturn]] void replyMessage(const QString &message)
{
    QByteArray text = message.toUtf8().left(MaxMessageBytes);
    // A cut inside a character would make the whole message invalid.
    while (!text.isEmpty() && QString::fromUtf8(text).toUtf8() != text)
        text.chop(1);
    ReplyHeader h = replyHeader(ReplyKind::Message);
    h.messageBytes = quint32(text.size());
    writeAll(&h, sizeof h);
    writeAll(text.constData(), size_t(text.size()));
    _exit(0);
}

[[noreturn]] void replyOutOfMemory()
{
    const ReplyHeader h = replyHeader(ReplyKind::OutOfMemory);
    writeAll(&h, sizeof h);
    _exit(0);
}

// The program copies the rows left straight out of this process while it
// waits here; a program not allowed to do that asks for all of them on the
// socket.
[[noreturn]] void replyPicture(const QImage &picture)
{
    const ReplyHeader h = pictureHeader(ReplyKind::Picture, picture);
    if (!writeAll(&h, sizeof h))
        _exit(0);
    char command = 0;
    ssize_t n;
    while ((n = ::read(ReplyFd, &command, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1 && command == SendRows)
        writeAll(picture.constBits(), size_t(picture.sizeInBytes()));
    _exit(0);
}

} // namespace

void answer(const std::function<QImage(const RowsFinished &)> &read)
{
    // The last band goes with the answer itself.
    int told = 0;
    const RowsFinished tell = [&told](const QImage &picture, int rows) {
        const qsizetype band = std::max<qsizetype>(1, BandBytes / picture.bytesPerLine());
        if (rows >= picture.height() || rows - told < band)
            return;
        ReplyHeader h = pictureHeader(ReplyKind::Rows, picture);
        h.rows = quint32(rows);
        // A program that has gone kills this process too.
        writeAll(&h, sizeof h);
        told = rows;
    };
    try {
        const QImage picture = read(tell);
        if (picture.isNull())
            replyOutOfMemory();
        Q_ASSERT(picture.format() == QImage::Format_RGB32 && picture.bytesPerLine() == qsizetype(picture.width()) * 4);
        replyPicture(picture);
    } catch (const EPictureError &e) {
        replyMessage(QString::fromStdString(e.what()));
    } catch (const std::bad_alloc &) {
        replyOutOfMemory();
    }
}

} // namespace decoder
