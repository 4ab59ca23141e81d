// The decoder helper: waits on its socket for one request, reads the picture
// file it brings under the limits of decoder/Sandbox.h, and answers as
// picture/DecoderProtocol.h describes. Started by PictureDecoder only, with
// the program's process id as its one argument.
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

#include "decoder/Sandbox.h"
#include "picture/DecoderProtocol.h"
#include "picture/PictureBuffer.h"
#include "picture/PictureError.h"
#include "picture/PictureLoader.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(const void *data, size_t bytes)
{
    const char *p = static_cast<const char *>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(decoder::ReplyFd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

[[noreturn]] void replyMessage(const QString &message)
{
    QByteArray text = message.toUtf8().left(decoder::MaxMessageBytes);
    // A cut inside a character would make the whole message invalid.
    while (!text.isEmpty() && QString::fromUtf8(text).toUtf8() != text)
        text.chop(1);
    decoder::ReplyHeader h = decoder::replyHeader(decoder::ReplyKind::Message);
    h.messageBytes = quint32(text.size());
    writeAll(&h, sizeof h);
    writeAll(text.constData(), size_t(text.size()));
    _exit(0);
}

[[noreturn]] void replyOutOfMemory()
{
    const decoder::ReplyHeader h = decoder::replyHeader(decoder::ReplyKind::OutOfMemory);
    writeAll(&h, sizeof h);
    _exit(0);
}

// The program copies the rows straight out of this process while it waits
// here; a program not allowed to do that asks for them on the socket.
[[noreturn]] void replyPicture(const QImage &picture)
{
    decoder::ReplyHeader h = decoder::replyHeader(decoder::ReplyKind::Picture);
    h.width = quint32(picture.width());
    h.height = quint32(picture.height());
    h.address = quint64(quintptr(picture.constBits()));
    if (!writeAll(&h, sizeof h))
        _exit(0);
    char command = 0;
    ssize_t n;
    while ((n = ::read(decoder::ReplyFd, &command, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1 && command == decoder::SendRows)
        writeAll(picture.constBits(), size_t(picture.sizeInBytes()));
    _exit(0);
}


// The file's pages are mapped straight from the page cache: a fresh process
// would otherwise pay for first writes to a buffer as large as the file.
QByteArray readFile(const QString &fileName)
{
    struct stat info;
    if (::fstat(decoder::FileFd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        void *pages = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, decoder::FileFd, 0);
        if (pages != MAP_FAILED)
            return QByteArray::fromRawData(static_cast<const char *>(pages), qsizetype(info.st_size));
    }
    QFile file;
    if (!file.open(decoder::FileFd, QIODevice::ReadOnly))
        throw EPictureError(fileErrorMessage("Cannot read file", fileName, file.errorString()));
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EPictureError(fileErrorMessage("Cannot read file", fileName, file.errorString()));
    return data;
}

} // namespace

int main(int argc, char **argv)
{
    decoder::Request request;
    if (!awaitRequest(argc, argv, request) || request.pictureBytes <= 0 || request.cpuSeconds <= 0)
        return 2;
    const QString extension = QString::fromUtf8(request.extension);
    const QString fileName = QString::fromUtf8(request.fileName);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves terabytes of shadow address space.
    request.addressBytes = 0;
#endif
    applyLimits(int(request.cpuSeconds), request.addressBytes);
    setPictureByteLimit(request.pictureBytes);

    // Metafile text needs the font database, which needs a GUI application;
    // it reads its configuration and font list now, before the filter.
    std::unique_ptr<QGuiApplication> application;
    const bool metafile = extension.compare(QLatin1String("wmf"), Qt::CaseInsensitive) == 0
        || extension.compare(QLatin1String("emf"), Qt::CaseInsensitive) == 0;
    try {
        if (metafile) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            application = std::make_unique<QGuiApplication>(argc, argv);
            QFontDatabase::families();
        }
        enterSandbox();

        const QByteArray data = readFile(fileName);
        const LoadLimits limits{MetafileLimits{request.maxWork, request.keepPartial != 0}};
        QImage picture = ReadPicture(data, extension, limits);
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
