// Feeds arbitrary bytes to the icon reader; a refusal is fine, anything else is not.
#include "fuzz/FuzzReader.h"
#include "picture/IconReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return feedBytes(data, size, ReaderFuzzByteLimit, readIcon);
}
