#pragma once

// What the decoder helper and the program say to each other over their
// socket. A helper is started ahead of need and waits for one request: the
// file, opened read-only by the program and passed as a descriptor, its
// name, and the limits. It answers once, with a fixed header and, for a
// message, its text; for a picture the program then copies the rows out of
// the helper's memory, or asks for them over the socket when it may not read
// that memory. The program checks every field of the answer before it uses one.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace decoder {

// The helper's descriptors: its end of the socket, and the picture file
// once the request has brought it.
inline constexpr int ReplyFd = 3;
inline constexpr int FileFd = 4;

struct Request
{
    qint64 pictureBytes = 0;  // the largest picture
    qint64 maxWork = 0;       // the metafile player's cap, 0 for none
    qint64 keepPartial = 1;   // a metafile that ran out of work shows what it drew
    qint64 cpuSeconds = 0;
    qint64 addressBytes = 0;  // 0 for no address-space limit
    QByteArray extension;     // UTF-8
    QByteArray fileName;      // UTF-8, for messages only
};

// The program's side: false when the helper is gone.
bool sendRequest(int socket, int fileFd, const Request &request);
// The helper's side: puts the file on FileFd; false on anything unexpected.
bool receiveRequest(int socket, Request &request);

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
// A header of kind with the magic in place and every other field zero.
ReplyHeader replyHeader(ReplyKind kind);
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
