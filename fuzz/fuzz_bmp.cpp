// Feeds arbitrary bytes to the BMP reader; a refusal is fine, anything else is not.
#include "picture/BmpReader.h"
#include "fuzz/FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return feedBytes(data, size, ReaderFuzzByteLimit, readBmp);
}
