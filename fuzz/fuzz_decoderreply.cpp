// Feeds arbitrary bytes to the program's reading of the decoder helper's
// messages, cut at every length a socket may deliver: accounts of finished
// rows one after another, then an answer. The parse must never read past what
// it was given, whatever it accepts must fit the limit, and the rows it lets
// the program copy must stay within the one picture every message names.
#include "picture/DecoderProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qint64 byteLimit = qint64(64) << 20;
    constexpr size_t headerBytes = sizeof(decoder::ReplyHeader);
    for (size_t cut = 0; cut <= size; ++cut) {
        // A buffer of exactly the bytes received so far, so a read past it shows.
        std::vector<char> received(data, data + cut);
        decoder::RowsSoFar soFar;
        size_t at = 0;
        for (bool more = true; more;) {
            const decoder::Reply reply = decoder::parseReply(received.data() + at, qsizetype(cut - at), byteLimit);
            more = false;
            switch (reply.state) {
            case decoder::Reply::Rows:
            case decoder::Reply::Picture: {
                if (reply.width <= 0 || reply.height <= 0 || qint64(reply.width) * reply.height * 4 > byteLimit
                    || reply.address + quint64(reply.width) * quint64(reply.height) * 4 < reply.address)
                    std::abort();
                const decoder::RowsSoFar before = soFar;
                if (!soFar.accept(reply))
                    break;
                if (before.rows > 0
                    && (reply.width != before.width || reply.height != before.height || reply.address != before.address))
                    std::abort();
                if (reply.state == decoder::Reply::Picture) {
                    if (cut - at != headerBytes)
                        std::abort();
                    break;
                }
                if (soFar.rows <= before.rows || soFar.rows > reply.height)
                    std::abort();
                at += headerBytes;
                more = true;
                break;
            }
            case decoder::Reply::Message:
                if (reply.message.isEmpty() || qsizetype(reply.message.toUtf8().size()) > decoder::MaxMessageBytes)
                    std::abort();
                break;
            default:
                break;
            }
        }
    }
    return 0;
}
