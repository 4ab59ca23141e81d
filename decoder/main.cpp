// The decoder helper: waits on its socket for one request, reads the picture
// file it brings under the limits of decoder/Sandbox.h, and answers as
// picture/DecoderProtocol.h describes. Started by PictureDecoder only, with
// the program's process id as its one argument.
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

#include "decoder/Answers.h"
#include "decoder/Sandbox.h"
#include "picture/DecoderProtocol.h"
#include "picture/PictureError.h"
#include "picture/PictureLoader.h"

#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    decoder::answer([&](const RowsFinished &rowsFinished) {
        if (metafile) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            application = std::make_unique<QGuiApplication>(argc, argv);
            QFontDatabase::families();
        }
        enterSandbox();

        const QByteArray data = readFile(fileName);
        const LoadLimits limits{MetafileLimits{request.maxWork, request.keepPartial != 0}};
        return readPicture(data, extension, limits, rowsFinished);
    });
}
