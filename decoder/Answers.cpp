#include "decoder/Answers.h"

#include <QByteArray>
#include <QString>

#include "decoder/PageRecycler.h"
#include "picture/DecoderProtocol.h"
#include "picture/PictureError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <poll.h>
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

// The program's commands as they arrive; a command may come in pieces.
class Commands
{
public:
    // The next whole command, waiting for one when wait is set; false when
    // none has come (or, waiting, when the program has gone).
    bool next(Command &command, bool wait)
    {
        while (m_size < qsizetype(sizeof command)) {
            if (!wait) {
                pollfd ready{ReplyFd, POLLIN, 0};
                if (::poll(&ready, 1, 0) != 1)
                    return false;
            }
            const ssize_t n = ::read(ReplyFd, m_bytes + m_size, sizeof command - size_t(m_size));
            if (n < 0 && errno == EINTR)
                continue;
            // The program has gone: nothing more comes.
            if (n <= 0)
                return false;
            m_size += n;
        }
        std::memcpy(&command, m_bytes, sizeof command);
        m_size = 0;
        return true;
    }

private:
    char m_bytes[sizeof(Command)];
    qsizetype m_size = 0;
};

// The program copies the rows left straight out of this process while it
// waits here; a program not allowed to do that asks for all of them on the
// socket.
[[noreturn]] void replyPicture(const QImage &picture, Commands &commands)
{
    const ReplyHeader h = pictureHeader(ReplyKind::Picture, picture);
    if (!writeAll(&h, sizeof h))
        _exit(0);
    Command command{};
    while (commands.next(command, true)) {
        if (command.kind == SendRows) {
            writeAll(picture.constBits(), size_t(picture.sizeInBytes()));
            break;
        }
    }
    _exit(0);
}

} // namespace

void answer(const std::function<QImage(const RowsFinished &)> &read)
{
    Commands commands;
    PageRecycler pages;
    // The last band goes with the answer itself.
    int told = 0;
    const RowsFinished tell = [&](const QImage &picture, int rows) {
        const qsizetype band = std::max<qsizetype>(1, BandBytes / picture.bytesPerLine());
        if (rows >= picture.height() || rows - told < band)
            return;
        ReplyHeader h = pictureHeader(ReplyKind::Rows, picture);
        h.rows = quint32(rows);
        // A program that has gone kills this process too.
        writeAll(&h, sizeof h);
        told = rows;
        Command command{};
        while (commands.next(command, false))
            if (command.kind == RowsCopied)
                pages.copied(int(std::min<quint32>(command.rows, quint32(told))));
        pages.decoded(picture, rows);
    };
    try {
        const QImage picture = read(tell);
        if (picture.isNull())
            replyOutOfMemory();
        Q_ASSERT(picture.format() == QImage::Format_RGB32 && picture.bytesPerLine() == qsizetype(picture.width()) * 4);
        replyPicture(picture, commands);
    } catch (const EPictureError &e) {
        replyMessage(QString::fromStdString(e.what()));
    } catch (const std::bad_alloc &) {
        replyOutOfMemory();
    }
}

} // namespace decoder
