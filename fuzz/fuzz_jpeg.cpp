// Feeds arbitrary bytes to the JPEG reader; a refusal is fine, anything else is
// not. The rows it says are finished must come in order and within the picture.
#include "fuzz/FuzzReader.h"
#include "picture/JpegReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return feedBytes(data, size, ReaderFuzzByteLimit, [](const QByteArray &bytes) {
        int finished = 0;
        readJpeg(bytes, [&finished](const QImage &picture, int rows) {
            if (rows <= finished || rows > picture.height())
                std::abort();
            finished = rows;
        });
    });
}
