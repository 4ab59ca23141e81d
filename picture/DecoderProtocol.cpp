#include "picture/DecoderProtocol.h"

#include <QStringDecoder>

#include <cstring>
#include <limits>

namespace decoder {

Reply parseReply(const char *data, qsizetype size, qint64 byteLimit)
{
    Reply reply;
    if (size < qsizetype(sizeof(ReplyHeader)))
        return reply;
    ReplyHeader header;
    std::memcpy(&header, data, sizeof header);
    reply.state = Reply::Invalid;
    if (std::memcmp(header.magic, Magic, sizeof Magic) != 0 || header.reserved != 0)
        return reply;
    const qsizetype tail = size - qsizetype(sizeof header);
    switch (ReplyKind(header.kind)) {
    case ReplyKind::Picture: {
        // QImage keeps sides in int and a row's bytes must fit in one too.
        constexpr quint32 maxSide = std::numeric_limits<int>::max() / 4;
        if (tail != 0 || header.messageBytes != 0 || header.width == 0 || header.height == 0
            || header.width > maxSide || header.height > maxSide
            || qint64(header.width) * header.height > byteLimit / 4)
            return reply;
        reply.state = Reply::Picture;
        reply.width = int(header.width);
        reply.height = int(header.height);
        reply.address = header.address;
        return reply;
    }
    case ReplyKind::Message: {
        if (header.width != 0 || header.height != 0 || header.address != 0 || header.messageBytes == 0
            || header.messageBytes > MaxMessageBytes || tail > qsizetype(header.messageBytes))
            return reply;
        if (tail < qsizetype(header.messageBytes)) {
            reply.state = Reply::Incomplete;
            return reply;
        }
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8.decode(QByteArrayView(data + sizeof header, tail));
        if (utf8.hasError() || text.contains(QChar(0)))
            return reply;
        reply.state = Reply::Message;
        reply.message = std::move(text);
        return reply;
    }
    case ReplyKind::OutOfMemory:
        if (tail == 0 && header.width == 0 && header.height == 0 && header.address == 0
            && header.messageBytes == 0)
            reply.state = Reply::OutOfMemory;
        return reply;
    }
    return reply;
}

} // namespace decoder
