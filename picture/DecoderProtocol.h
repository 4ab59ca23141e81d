#pragma once

// What the decoder helper and the program say to each other over their
// socket. A helper is forked ahead of need and waits for one request: the
// file, opened read-only by the program and passed as a descriptor, its
// name, and the limits. While it decodes it may say how many rows of the
// picture are finished, so the program copies those out of the helper's
// memory while the rest decodes, and says which rows it has copied, so the
// helper writes the rows to come into the memory of those rather than into
// fresh memory. Then the helper answers once, with a fixed header and, for a
// message, its text. For a picture the program copies the rows left, or asks
// for all of them over the socket when it may not read the helper's memory.
// The program checks every field of every message, and each against those
// before it, before it uses one.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace decoder {

// The helper's descriptors: its end of the socket (the fork server's socket
// before it), and the picture file once the request has brought it.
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

// Helpers come from a fork server: the helper program started once, ahead of
// need, which has loaded its libraries and makes each helper by forking
// itself. The program asks for one by handing over the helper's end of a new
// socket; the server answers with the helper's process id once the helper
// is a child of the program's own, 0 when it could make none.
inline constexpr char MakeHelper = 'H';
// The program's side: false when the server is gone.
bool askForHelper(int serverSocket, int helperEnd);
// The program's side: the answer to the oldest request; false when the
// server is gone or has not answered within waitMs.
bool receiveHelperPid(int serverSocket, pid_t &pid, int waitMs);
// The server's side: false when the program has closed the socket.
bool receiveHelperSocket(int serverSocket, int &helperEnd);

// The program's side: false when the helper is gone.
bool sendRequest(int socket, int fileFd, const Request &request);
// The helper's side: puts the file on FileFd; false on anything unexpected.
bool receiveRequest(int socket, Request &request);

enum class ReplyKind : quint32 {
    Picture = 1,     // width x height RGB32 rows, width * 4 bytes each, no gaps, at address
    Message = 2,     // messageBytes of UTF-8 follow: the text the user reads
    OutOfMemory = 3, // the reader's allocation failed under the helper's memory limit
    // Not an answer: the first `rows` rows of the picture that a Picture
    // answer will name (the same width, height and address) are final.
    // Each names more rows than the one before; more messages follow.
    Rows = 4,
};

struct ReplyHeader
{
    char magic[4];
    quint32 kind;
    quint32 width;
    quint32 height;
    quint64 address;
    quint32 messageBytes;
    quint32 rows; // Rows only, else 0
};
static_assert(sizeof(ReplyHeader) == 32);

inline constexpr char Magic[4] = {'S', 'C', 'D', '1'};
// A header of kind with the magic in place and every other field zero.
ReplyHeader replyHeader(ReplyKind kind);
inline constexpr quint32 MaxMessageBytes = 4096;
// The largest reply the program ever reads from the socket besides rows.
inline constexpr qsizetype MaxReplyBytes = qsizetype(sizeof(ReplyHeader)) + MaxMessageBytes;
// What the program tells a helper after its request, each a Command.
struct Command
{
    char kind;
    char reserved[3];
    quint32 rows;
};
static_assert(sizeof(Command) == 8);
// After Rows: the first `rows` rows are copied out, so the helper may put the
// memory behind them to other use.
inline constexpr char RowsCopied = 'C';
// After a picture header: write the rows to the socket.
inline constexpr char SendRows = 'S';

struct Reply
{
    enum State { Incomplete, Invalid, Picture, Message, OutOfMemory, Rows };
    State state = Incomplete;
    int width = 0;
    int height = 0;
    quint64 address = 0;
    int rows = 0; // Rows: rows finished, 1 to height
    QString message;
};

// Reads the first message of the bytes received so far. A picture is
// Invalid unless its rows fit in byteLimit; anything past an answer's end
// makes it Invalid too. What follows a Rows message (sizeof(ReplyHeader)
// bytes) is the next message.
Reply parseReply(const char *data, qsizetype size, qint64 byteLimit);

// What the Rows messages so far have said, for checking the next message
// against: every Rows and the Picture answer name the same picture, and each
// Rows more rows than the one before.
struct RowsSoFar
{
    int width = 0;
    int height = 0;
    quint64 address = 0;
    int rows = 0; // 0 before the first Rows message

    // Whether a Rows or Picture message may come now; a Rows one is taken in.
    bool accept(const Reply &reply);
};

} // namespace decoder
