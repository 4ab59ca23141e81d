// Feeds arbitrary bytes (seeded with Windows metafiles) to the metafile player; a refusal is fine, anything else is not.
#include <QByteArray>
#include <QGuiApplication>

#include "Metafile.h"
#include "PictureBuffer.h"
#include "PictureError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// fontconfig keeps its caches for the life of the process; that is not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Text needs the font database, which needs a GUI application.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The player's own bounds on bitmaps, objects and saved states apply.
    // Frames stop at 256 MiB: under AddressSanitizer each 4 KiB page of a
    // fresh picture faults on its own, and whitening the largest frames
    // takes longer than the fuzzer's timeout; 256 MiB is still far below
    // the memory limit, so growth beyond the frame shows. The work budget is
    // capped as the open dialog's preview caps it, for the same timeout.
    setPictureByteLimit(qint64(256) << 20);
    const MetafileLimits limits{qint64(1) << 28, true};
    try {
        ReadMetafile(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), limits);
    } catch (const EPictureError &) {
    }
    return 0;
}
