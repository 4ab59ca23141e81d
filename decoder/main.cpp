// The decoder helper: waits on its socket for one request, reads the picture
// file it brings under the limits of decoder/Sandbox.h, and answers as
// picture/DecoderProtocol.h describes. Started by PictureDecoder only, with
// the program's process id as its one argument.
#include <QFontDatabase>
#include <QGuiApplication>

#include "decoder/Answers.h"
#include "decoder/Sandbox.h"
#include "picture/DecoderProtocol.h"
#include "picture/PictureError.h"
#include "picture/PictureLoader.h"

#include <memory>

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

        const LoadLimits limits{MetafileLimits{request.maxWork, request.keepPartial != 0}};
        return readPicture(decoder::FileFd, fileName, extension, limits, rowsFinished);
    });
}
