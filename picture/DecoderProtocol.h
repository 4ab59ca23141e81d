#pragma once

// What the decoder helper and the program say to each other over their
// socket. The helper answers once, with a fixed header and, for a message,
// its text; for a picture the program then copies the rows out of the
// helper's memory, or asks for them over the socket when it may not read
// that memory. The program checks every field before it uses one.
#include <QString>
#include <QtGlobal>

namespace decoder {

// The helper's descriptors: the picture file, opened read-only by the
// program, and its end of the socket.
inline constexpr int FileFd = 3;
inline constexpr int ReplyFd = 4;

enum class ReplyKind : quint32 {
    Picture = 1,     // width x height RGB32 rows, width * 4 bytes each, no gaps, at address
    Message = 2,     // messageBytes of UTF-8 follow: the text the user reads
    OutOfMemory = 3, // the reader's allocation failed under the helper's memory limit
};

struct ReplyHeader
{
    char magic[4];
    quint32 kind;
    quint32 width;
    quint32 height;
    quint64 address;
    quint32 messageBytes;
    quint32 reserved;
};
static_assert(sizeof(ReplyHeader) == 32);

inline constexpr char Magic[4] = {'S', 'C', 'D', '1'};
inline constexpr quint32 MaxMessageBytes = 4096;
// The largest reply the program ever reads from the socket besides rows.
inline constexpr qsizetype MaxReplyBytes = qsizetype(sizeof(ReplyHeader)) + MaxMessageBytes;
// Sent by the program after a picture header: write the rows to the socket.
inline constexpr char SendRows = 'S';

struct Reply
{
    enum State { Incomplete, Invalid, Picture, Message, OutOfMemory };
    State state = Incomplete;
    int width = 0;
    int height = 0;
    quint64 address = 0;
    QString message;
};

// Reads the bytes received so far. A picture is Invalid unless its rows fit
// in byteLimit; anything past the reply's end makes it Invalid too.
Reply parseReply(const char *data, qsizetype size, qint64 byteLimit);

} // namespace decoder
