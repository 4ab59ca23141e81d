// Feeds arbitrary bytes to the metafile player; a refusal is fine, anything
// else is not. Built twice, as fuzz_wmf and fuzz_emf: the two differ only in
// the seeds fuzz/run gives them (Windows or enhanced metafiles).
#include <QGuiApplication>

#include "fuzz/FuzzReader.h"
#include "picture/Metafile.h"

#include <cstdlib>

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
    const MetafileLimits limits{qint64(1) << 28, true};
    return feedBytes(data, size, qint64(256) << 20,
                     [&limits](const QByteArray &bytes) { readMetafile(bytes, limits); });
}
