/*
 * Carries requests, descriptors and replies over a Unix socket, with code for both ends of it.
 * Structures cross as raw memory, so both ends must agree on their layout. Whatever brings a file
 * or socket along goes through sendWithDescriptor and receiveWithDescriptor, which retry when a
 * signal interrupts them and report other trouble by their result. parseReply judges one reply by
 * itself and touches no socket; RowsSoFar::accept then judges it against the replies before it, so
 * it must see them in the order they came.
 */
#include "picture/DecoderProtocol.h"

#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace decoder {

namespace {

// Fixed part of a request on the wire; the two texts follow it.
struct RequestHeader
{
    // sendRequest sets the order and receiveRequest reads it back by index, so a change here must
    // be made in both.
    qint64 numbers[5];
    quint32 extensionBytes;
    quint32 nameBytes;
};
constexpr quint32 MaxRequestText = 64 * 1024;

// A message on the socket: its bytes, and room for one descriptor beside them.
struct DescriptorMessage
{
    DescriptorMessage(void *bytes, qsizetype size)
        : data{bytes, size_t(size)}
    {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    // header points at data and control inside the same object, so a copied or moved message would
    // still refer to the old one.
    Q_DISABLE_COPY_MOVE(DescriptorMessage)

    iovec data;
    // Aligned because CMSG_FIRSTHDR hands out a cmsghdr pointer into this array, which a plain
    // char array need not suit.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
};

// The bytes must go out in one sendmsg: a partial send returns false and is not continued.
// MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE, which by default ends
// the process.
bool sendWithDescriptor(int socket, const QByteArray &bytes, int fd)
{
    DescriptorMessage message(const_cast<char *>(bytes.constData()), bytes.size());
    cmsghdr *rights = CMSG_FIRSTHDR(&message.header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &fd, sizeof(int));
    ssize_t sent;
    while ((sent = ::sendmsg(socket, &message.header, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == bytes.size();
}

// The first bytes of a message that brings one descriptor, and the
// descriptor (close-on-exec); -1 in received when the message is not that.
ssize_t receiveWithDescriptor(int socket, QByteArray &bytes, int &fd)
{
    DescriptorMessage message(bytes.data(), bytes.size());
    ssize_t received;
    while ((received = ::recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    // The kernel sets msg_controllen to what arrived, so rights is null when the bytes came
    // without a descriptor. A received of 0 means the other end has closed.
    const cmsghdr *rights = CMSG_FIRSTHDR(&message.header);
    if (received <= 0 || !rights || rights->cmsg_type != SCM_RIGHTS || rights->cmsg_len != CMSG_LEN(sizeof(int)))
        return -1;
    std::memcpy(&fd, CMSG_DATA(rights), sizeof(int));
    return received;
}

} // namespace

bool sendRequest(int socket, int fileFd, const Request &request)
{
    RequestHeader header{{request.pictureBytes, request.maxWork, request.keepPartial, request.cpuSeconds,
                          request.addressBytes},
                         quint32(request.extension.size()),
                         quint32(request.fileName.size())};
    // Refused before anything is sent, because the receiver's buffer has room for no longer texts.
    if (header.extensionBytes > MaxRequestText || header.nameBytes > MaxRequestText)
        return false;
    return sendWithDescriptor(socket,
                              QByteArray(reinterpret_cast<const char *>(&header), sizeof header)
                                  + request.extension + request.fileName,
                              fileFd);
}

bool receiveRequest(int socket, Request &request)
{
    // Room for the largest request, 48 + 2 * 65536 = 131120 bytes, so no length that passes the
    // checks below can take readUpTo past the buffer.
    QByteArray bytes(sizeof(RequestHeader) + 2 * MaxRequestText, Qt::Uninitialized);
    int fileFd = -1;
    ssize_t received = receiveWithDescriptor(socket, bytes, fileFd);
    if (received < 0)
        return false;
    // A stream may hand the rest over in later reads.
    const auto readUpTo = [&](qsizetype size) {
        while (received < size) {
            const ssize_t n = ::read(socket, bytes.data() + received, size_t(size - received));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            received += n;
        }
        return true;
    };
    if (!readUpTo(sizeof(RequestHeader)))
        return false;
    // A descriptor that already has the right number must be left alone: dup2 would change nothing
    // and the close would then lose the file.
    if (fileFd != FileFd) {
        if (::dup2(fileFd, FileFd) != FileFd)
            return false;
        ::close(fileFd);
    }
    RequestHeader header;
    std::memcpy(&header, bytes.constData(), sizeof header);
    // The lengths are checked before readUpTo relies on them. The last test refuses bytes beyond
    // the texts: with an extension of 3 bytes and a name of 8, exactly 48 + 3 + 8 = 59 must have
    // come.
    if (header.extensionBytes > MaxRequestText || header.nameBytes > MaxRequestText
        || !readUpTo(qsizetype(sizeof header) + header.extensionBytes + header.nameBytes)
        || received != qsizetype(sizeof header) + header.extensionBytes + header.nameBytes)
        return false;
    request.pictureBytes = header.numbers[0];
    request.maxWork = header.numbers[1];
    request.keepPartial = header.numbers[2];
    request.cpuSeconds = header.numbers[3];
    request.addressBytes = header.numbers[4];
    request.extension = bytes.mid(sizeof header, header.extensionBytes);
    request.fileName = bytes.mid(sizeof header + header.extensionBytes, header.nameBytes);
    return true;
}

bool askForHelper(int serverSocket, int helperEnd)
{
    // The byte is needed even apart from its value: a stream socket passes a descriptor only
    // beside ordinary data.
    return sendWithDescriptor(serverSocket, QByteArray(1, MakeHelper), helperEnd);
}

bool receiveHelperPid(int serverSocket, pid_t &pid, int waitMs)
{
    // Stays 0 until every byte of the answer is in, so a failed call never leaves a half-read id.
    pid = 0;
    pid_t answer = 0;
    qsizetype received = 0;
    while (received < qsizetype(sizeof answer)) {
        pollfd ready{serverSocket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, waitMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        const ssize_t n = ::read(serverSocket, reinterpret_cast<char *>(&answer) + received,
                                 sizeof answer - size_t(received));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        received += n;
    }
    pid = answer;
    return true;
}

bool receiveHelperSocket(int serverSocket, int &helperEnd)
{
    // Room for one byte, so a call takes one request even when several are waiting.
    QByteArray command(1, '\0');
    return receiveWithDescriptor(serverSocket, command, helperEnd) == 1 && command[0] == MakeHelper;
}

ReplyHeader replyHeader(ReplyKind kind)
{
    // The braces zero the fields, and parseReply insists on zero in those a kind does not use.
    ReplyHeader header{};
    std::memcpy(header.magic, Magic, sizeof Magic);
    header.kind = quint32(kind);
    return header;
}

Reply parseReply(const char *data, qsizetype size, qint64 byteLimit)
{
    Reply reply;
    if (size < qsizetype(sizeof(ReplyHeader)))
        return reply;
    ReplyHeader header;
    std::memcpy(&header, data, sizeof header);
    // From here an early return means Invalid unless a case has set another state.
    reply.state = Reply::Invalid;
    if (std::memcmp(header.magic, Magic, sizeof Magic) != 0
        || (header.rows != 0 && ReplyKind(header.kind) != ReplyKind::Rows))
        return reply;
    const qsizetype tail = size - qsizetype(sizeof header);
    switch (ReplyKind(header.kind)) {
    case ReplyKind::Picture:
    case ReplyKind::Rows: {
        const bool rows = ReplyKind(header.kind) == ReplyKind::Rows;
        // QImage keeps sides in int and a row's bytes must fit in one too;
        // the rows must not run past the end of the address space.
        constexpr quint32 maxSide = std::numeric_limits<int>::max() / 4;
        // maxSide is 536870911, so width * 4 fits an int and width * height * 4 a quint64.
        // Comparing pixels with byteLimit / 4 spares a multiplication: a limit of 400 allows 10 x
        // 10 but not 11 x 10.
        if ((tail != 0 && !rows) || header.messageBytes != 0 || header.width == 0 || header.height == 0
            || header.width > maxSide || header.height > maxSide
            || qint64(header.width) * header.height > byteLimit / 4
            || header.address > std::numeric_limits<quint64>::max() - quint64(header.width) * header.height * 4
            || (rows && (header.rows == 0 || header.rows > header.height)))
            return reply;
        reply.state = rows ? Reply::Rows : Reply::Picture;
        reply.width = int(header.width);
        reply.height = int(header.height);
        reply.address = header.address;
        reply.rows = int(header.rows);
        return reply;
    }
    case ReplyKind::Message: {
        if (header.width != 0 || header.height != 0 || header.address != 0 || header.messageBytes == 0
            || header.messageBytes > MaxMessageBytes || tail > qsizetype(header.messageBytes))
            return reply;
        // Tested after the header's fields, so a bad header is refused at once instead of waiting
        // for its text.
        if (tail < qsizetype(header.messageBytes)) {
            reply.state = Reply::Incomplete;
            return reply;
        }
        // Stateless makes a sequence cut off at the end an error. The conversion runs when the
        // result becomes a QString, so hasError must be asked after that.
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

bool RowsSoFar::accept(const Reply &reply)
{
    if (reply.state != Reply::Rows && reply.state != Reply::Picture)
        return false;
    if (rows > 0 && (reply.width != width || reply.height != height || reply.address != address))
        return false;
    if (reply.state == Reply::Picture)
        return true;
    // After 40 rows another 40 is refused and 64 taken in. Nothing is stored before every test has
    // passed.
    if (reply.rows <= rows)
        return false;
    width = reply.width;
    height = reply.height;
    address = reply.address;
    rows = reply.rows;
    return true;
}

} // namespace decoder
