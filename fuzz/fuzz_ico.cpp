// Feeds arbitrary bytes to the reader; a refusal is fine, anything else is not.
#include <QByteArray>

#include "IconReader.h"
#include "PictureBuffer.h"
#include "PictureError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Keeps every picture well inside the fuzzer's memory limit and fast to fill.
    setPictureByteLimit(qint64(64) << 20);
    try {
        ReadIcon(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const EPictureError &) {
    }
    return 0;
}
