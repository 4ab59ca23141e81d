// Feeds arbitrary bytes to the program's reading of the decoder helper's
// reply, cut at every length a socket may deliver: the parse must never read
// past what it was given, and whatever it accepts must fit the limit.
#include "picture/DecoderProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qint64 byteLimit = qint64(64) << 20;
    for (size_t cut = 0; cut <= size; ++cut) {
        // A buffer of exactly the bytes received so far, so a read past it shows.
        std::vector<char> received(data, data + cut);
        const decoder::Reply reply = decoder::parseReply(received.data(), qsizetype(cut), byteLimit);
        switch (reply.state) {
        case decoder::Reply::Picture:
            if (reply.width <= 0 || reply.height <= 0 || qint64(reply.width) * reply.height * 4 > byteLimit
                || cut != sizeof(decoder::ReplyHeader))
                std::abort();
            break;
        case decoder::Reply::Message:
            if (reply.message.isEmpty() || qsizetype(reply.message.toUtf8().size()) > decoder::MaxMessageBytes)
                std::abort();
            break;
        default:
            break;
        }
    }
    return 0;
}
