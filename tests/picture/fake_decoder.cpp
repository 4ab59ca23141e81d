// Stands in for the decoder helper in tests of the program's side: takes the
// request as the helper does, then does what the "picture" file it brings
// says instead of reading a picture:
//   reply:<hex>[:wait]  writes the bytes, then exits (or waits to be ended)
//   picture:<w>x<h>[:<then>]
//                       serves a w x h picture of a known pattern, telling
//                       its rows as the helper does; with <then>, once every
//                       row is told: fail (answers a message), exit, whole
//                       (tells them only now, all but the last at once, then
//                       answers), or tells a lie about the rows: repeat (the
//                       first rows again),
//                       past (more rows than the picture has), resized (rows
//                       of a taller picture), moved (answers with the picture
//                       at another address)
//   undumpable<newline><JPEG>
//                       makes itself unreadable by process_vm_readv for an
//                       ordinary user, then decodes and answers as the helper
//   forbid:<call>       enters the helper's sandbox, then makes the call
//   allowed             enters the sandbox, opens a file read-only and
//                       writes to stderr (/dev/null), then answers with a message
//   sleep               answers nothing and uses no CPU
#include <QByteArray>
#include <QImage>
#include <QList>

#include "decoder/Answers.h"
#include "decoder/Sandbox.h"
#include "picture/DecoderProtocol.h"
#include "picture/PictureError.h"
#include "picture/PictureLoader.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void writeAll(const void *data, size_t bytes)
{
    const char *p = static_cast<const char *>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(decoder::ReplyFd, p, bytes);
        if (n <= 0)
            _exit(3);
        p += n;
        bytes -= size_t(n);
    }
}

[[noreturn]] void waitForEnd()
{
    char command;
    while (::read(decoder::ReplyFd, &command, 1) > 0) {
    }
    _exit(0);
}

void message(const QByteArray &text)
{
    decoder::ReplyHeader h = decoder::replyHeader(decoder::ReplyKind::Message);
    h.messageBytes = quint32(text.size());
    writeAll(&h, sizeof h);
    writeAll(text.constData(), size_t(text.size()));
}

QByteArray readAll()
{
    QByteArray data;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(decoder::FileFd, buffer, sizeof buffer)) > 0)
        data.append(buffer, n);
    return data;
}

// The helper's Rows message for the first rows of picture.
decoder::ReplyHeader rowsHeader(const QImage &picture, int rows)
{
    decoder::ReplyHeader h = decoder::replyHeader(decoder::ReplyKind::Rows);
    h.width = quint32(picture.width());
    h.height = quint32(picture.height());
    h.address = quint64(quintptr(picture.constBits()));
    h.rows = quint32(rows);
    return h;
}

void tellRows(const QImage &picture, int rows)
{
    const decoder::ReplyHeader h = rowsHeader(picture, rows);
    writeAll(&h, sizeof h);
}

// The helper's account of picture, told after all its rows, with one field
// changed as `how` says; false for a `how` that is not a lie about rows.
bool lieAboutRows(const QImage &picture, const QByteArray &how)
{
    decoder::ReplyHeader h = rowsHeader(picture, 1);
    if (how == "past") {
        h.rows = h.height + 1;
    } else if (how == "resized") {
        h.height += 1;
        h.rows = h.height;
    } else if (how == "moved") {
        h.kind = quint32(decoder::ReplyKind::Picture);
        h.rows = 0;
        h.address += 4096;
    } else if (how != "repeat") {
        return false;
    }
    writeAll(&h, sizeof h);
    if (how == "moved")
        waitForEnd();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    decoder::Request request;
    if (!awaitRequest(argc, argv, request))
        return 2;
    const QByteArray file = readAll();
    const qsizetype lineEnd = file.indexOf('\n');
    const QByteArray script = (lineEnd < 0 ? file : file.left(lineEnd)).trimmed();
    const QList<QByteArray> parts = script.split(':');
    const QByteArray &mode = parts.value(0);
    if (mode == "reply") {
        const QByteArray bytes = QByteArray::fromHex(parts.value(1));
        writeAll(bytes.constData(), size_t(bytes.size()));
        if (parts.value(2) == "wait")
            waitForEnd();
        return 0;
    }
    if (mode == "picture") {
        const QList<QByteArray> size = parts.value(1).split('x');
        const QByteArray then = parts.value(2);
        decoder::answer([&size, &then](const RowsFinished &rowsFinished) {
            QImage picture(size.value(0).toInt(), size.value(1).toInt(), QImage::Format_RGB32);
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x)
                    picture.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
                if (then != "whole")
                    rowsFinished(picture, y + 1);
            }
            if (then == "whole")
                tellRows(picture, picture.height() - 1);
            if (then == "fail")
                throw EPictureError(QStringLiteral("Bitmap image is not valid"));
            if (then == "exit")
                _exit(0);
            lieAboutRows(picture, then);
            return picture;
        });
    }
    if (mode == "undumpable") {
        if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
            return 6;
        const QByteArray jpeg = file.mid(lineEnd + 1);
        decoder::answer([&jpeg](const RowsFinished &rowsFinished) {
            return readPicture(jpeg, QStringLiteral("jpg"), {}, rowsFinished);
        });
    }
    if (mode == "sleep") {
        pause();
        return 0;
    }
    if (mode == "forbid" || mode == "allowed") {
        if (!enterSandbox())
            return 4;
        const QByteArray call = parts.value(1);
        if (mode == "allowed") {
            const int fd = ::open("/proc/self/status", O_RDONLY);
            char target[64] = {};
            const bool stderrNowhere = ::readlink("/proc/self/fd/2", target, sizeof target - 1) > 0
                && QByteArray(target) == "/dev/null" && ::write(2, "x", 1) == 1;
            message(fd >= 0 && stderrNowhere ? "allowed" : "refused");
            return 0;
        }
        if (call == "socket")
            ::socket(AF_INET, SOCK_STREAM, 0);
        else if (call == "exec")
            ::execl("/bin/true", "true", nullptr);
        else if (call == "write-open")
            ::open("/tmp/scalvern-fake-decoder", O_WRONLY | O_CREAT, 0600);
        else if (call == "fork")
            ::fork();
        else if (call == "kill")
            ::kill(getppid(), 0);
        message("survived");
        return 0;
    }
    return 5;
}
