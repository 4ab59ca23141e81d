// What every fuzz target does with one input: hand the bytes to a reader.
#pragma once

#include <QByteArray>

#include "picture/PictureBuffer.h"
#include "picture/PictureError.h"

#include <cstddef>
#include <cstdint>

// Keeps every picture of the plain readers well inside the fuzzer's memory
// limit and fast to fill.
inline constexpr qint64 ReaderFuzzByteLimit = qint64(64) << 20;

// Feeds the input to `read` with pictures capped at `byteLimit` bytes; a
// refusal is fine, anything else reaches the fuzzer.
inline int feedBytes(const uint8_t *data, size_t size, qint64 byteLimit, const auto &read)
{
    setPictureByteLimit(byteLimit);
    try {
        read(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const EPictureError &) {
    }
    return 0;
}
