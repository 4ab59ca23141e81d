#include "picture/PictureDecoder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include "picture/DecoderProtocol.h"
#include "picture/PictureBuffer.h"
#include "picture/PictureError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Address space the helper may take besides the file and the largest
// picture: its libraries, the font database for metafile text, the stacks
// and malloc arenas of Qt's worker threads, the readers' own working memory.
constexpr qint64 AddressAllowance = qint64(1) << 30;

QString &decoderOverride()
{
    static QString path;
    return path;
}

// Reaps a killed helper once the kernel has torn it down, so that teardown
// (unmapping a big picture) runs beside the program instead of before the
// result. Destroyed with its decoder, it waits for the helper then.
class HelperReaper : public QObject
{
public:
    HelperReaper(pid_t pid, int pidFd, QObject *parent)
        : QObject(parent)
        , m_pid(pid)
        , m_pidFd(pidFd)
        , m_notifier(new QSocketNotifier(qintptr(pidFd), QSocketNotifier::Read, this))
    {
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            reap();
            deleteLater();
        });
    }
    ~HelperReaper() override { reap(); }

private:
    void reap()
    {
        if (m_pid <= 0)
            return;
        m_notifier->setEnabled(false);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(m_pidFd);
        m_pid = 0;
    }

    pid_t m_pid;
    int m_pidFd;
    QSocketNotifier *m_notifier;
};

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString tooSlow(const QString &fileName)
{
    return QStringLiteral("Reading \"%1\" took too long and was stopped").arg(fileName);
}

QString tooMuchMemory(const QString &fileName)
{
    return QStringLiteral("Reading \"%1\" needed too much memory and was stopped").arg(fileName);
}

QString decoderFailed(const QString &fileName, const QString &cause)
{
    return QStringLiteral("The decoder failed on \"%1\" (%2)").arg(fileName, cause);
}

QString invalidReply(const QString &fileName)
{
    return decoderFailed(fileName, QStringLiteral("invalid reply"));
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

struct Helper
{
    pid_t pid = 0;
    int socket = -1;
    QString path;
};

// The fork server gets its socket end as descriptor 3 and no other
// descriptor; it waits there to be asked for helpers. 0 in pid and the
// system's error when it cannot be started.
Helper startServer(const QString &path, int &error)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = errno;
        return {};
    }
    // Above the helper's numbers, so dup2 cannot land on its own source.
    int peer = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    int socket = pair[0];
    if (peer < 0) {
        error = errno;
        closeFd(socket);
        return {};
    }
    const QByteArray program = QFile::encodeName(path);
    // The server and its helpers end with the program: they check that their parent is still us.
    const QByteArray parent = QByteArray::number(qint64(::getpid()));
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(parent.constData()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, peer, decoder::ReplyFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, decoder::ReplyFd + 1);
    // No signal blocked or ignored: the limits end the helper by signals.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    sigfillset(&mask);
    posix_spawnattr_setsigdefault(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    closeFd(peer);
    if (error != 0) {
        closeFd(socket);
        return {};
    }
    return {pid, socket, path};
}

void endIdleHelper(Helper &helper)
{
    closeFd(helper.socket);
    if (helper.pid > 0) {
        ::kill(helper.pid, SIGKILL);
        while (::waitpid(helper.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    helper = {};
}

// Whether pid is a child of ours, living or not yet waited for.
bool isOurChild(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// The most the program copies out of a helper between two turns of its
// event loop: a few milliseconds even into fresh memory.
constexpr qsizetype CopySliceBytes = qsizetype(4) << 20;

// How long the server may take to fork a helper before it counts as gone.
constexpr int ServerWaitMs = 5000;

// Where helpers come from: the fork server, and one helper asked of it ahead
// of need, so a load does not wait for one. The spare's process id is read
// only when it is taken, so asking costs the load under way no wait. The
// server answers requests in turn, so the spare's answer is always read first.
class HelperSource
{
public:
    ~HelperSource() { endServer(); }

    // The spare if it is for the helper program at path, otherwise a new
    // helper; a server that has gone or cannot fork is started anew once.
    // 0 in pid and the system's error when there is none.
    Helper take(const QString &path, int &error)
    {
        if (spareAsked()) {
            Helper spare = takeSpare();
            if (spare.pid > 0 && spare.path == path)
                return spare;
            endIdleHelper(spare);
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int socket = ensureServer(path, error) ? ask(error) : -1;
            if (m_server.pid <= 0)
                return {};
            if (socket >= 0) {
                if (const pid_t pid = answer(); pid > 0)
                    return {pid, socket, path};
                ::close(socket);
                error = EAGAIN;
            }
            endServer();
        }
        return {};
    }

    // Asks for the next load's helper, without waiting for it.
    void askForSpare(const QString &path)
    {
        int error = 0;
        if (spareAsked() || !ensureServer(path, error))
            return;
        const int socket = ask(error);
        if (socket < 0) {
            endServer();
            return;
        }
        m_spare = {0, socket, path};
    }

    pid_t serverProcess() const { return m_server.pid; }

    void endSpare()
    {
        if (!spareAsked())
            return;
        Helper spare = takeSpare();
        endIdleHelper(spare);
    }

    void endServer()
    {
        endSpare();
        endIdleHelper(m_server);
    }

private:
    bool spareAsked() const { return m_spare.socket >= 0; }

    Helper takeSpare()
    {
        Helper spare = std::exchange(m_spare, Helper());
        spare.pid = answer();
        if (spare.pid <= 0)
            endServer();
        return spare;
    }

    bool ensureServer(const QString &path, int &error)
    {
        if (m_server.pid > 0 && m_server.path == path)
            return true;
        endServer();
        m_server = startServer(path, error);
        return m_server.pid > 0;
    }

    // Our end of a new helper's socket, -1 when the server is not there to ask.
    int ask(int &error)
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            error = errno;
            return -1;
        }
        const bool asked = decoder::askForHelper(m_server.socket, pair[1]);
        ::close(pair[1]);
        if (!asked) {
            ::close(pair[0]);
            error = EPIPE;
            return -1;
        }
        return pair[0];
    }

    // The process id for the oldest request not yet answered, 0 when there
    // is none. Not a child of ours is not ours to end: without its socket it
    // ends by itself.
    pid_t answer()
    {
        pid_t pid = 0;
        if (m_server.pid > 0 && decoder::receiveHelperPid(m_server.socket, pid, ServerWaitMs) && pid > 0
            && isOurChild(pid))
            return pid;
        return 0;
    }

    Helper m_server;
    Helper m_spare; // asked for: its socket; its process id once read
};

HelperSource &helpers()
{
    static HelperSource source;
    return source;
}

} // namespace

void endDecoderProcesses()
{
    helpers().endServer();
}

pid_t decoderServerProcess()
{
    return helpers().serverProcess();
}

QString decoderPath()
{
    if (!decoderOverride().isEmpty())
        return decoderOverride();
    const QString dir = QCoreApplication::applicationDirPath();
    const QString candidates[] = {
        dir + QStringLiteral("/scalvern-decoder"),
        dir + QStringLiteral("/" SCALVERN_DECODER_FROM_BINDIR),
    };
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return candidates[0];
}

void setDecoderPath(const QString &path)
{
    decoderOverride() = path;
}

PictureDecoder::PictureDecoder(QObject *parent)
    : QObject(parent)
    , m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &PictureDecoder::timedOut);
}

PictureDecoder::~PictureDecoder()
{
    endHelper(false);
}

void PictureDecoder::start(const QString &fileName, const DecodeLimits &limits)
{
    cancel();
    ++m_serial;
    m_cancelled = false;
    m_failure.clear();
    m_picture = QImage();
    m_reply.clear();
    m_rowsSoFar = {};
    m_rows = QImage();
    m_copiedRows = 0;
    m_streaming = false;
    m_tellingCopied = true;
    m_rowsTold = 0;
    m_rowsAddress = 0;
    m_answered = false;
    m_copyQueued = false;
    m_fileName = fileName;
    m_limits = limits;
    m_byteLimit = limits.pictureBytes > 0 ? limits.pictureBytes : pictureByteLimit();
    try {
        checkPictureExtension(fileName);
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EPictureError(fileErrorMessage("Cannot open file", fileName, file.errorString()));
        startDecoding(file.handle(), file.size());
    } catch (const EPictureError &e) {
        m_failure = QString::fromStdString(e.what());
    }
}

// Hands the open file and the limits to a helper, the one kept ready if there
// is one, and starts the wall clock.
void PictureDecoder::startDecoding(int fileFd, qint64 fileBytes)
{
    const QString path = decoderPath();
    decoder::Request request;
    request.pictureBytes = m_byteLimit;
    request.maxWork = m_limits.load.metafile.maxWork;
    request.keepPartial = m_limits.load.metafile.keepPartial ? 1 : 0;
    request.cpuSeconds = m_limits.cpuSeconds;
    request.addressBytes = m_byteLimit + fileBytes + AddressAllowance;
    request.extension = pictureExtension(m_fileName).toUtf8();
    request.fileName = m_fileName.toUtf8();

    // The helper asked for after the last load, or a new one; one that has
    // gone meanwhile is replaced once.
    int error = EPIPE;
    Helper helper;
    for (int attempt = 0; attempt < 2; ++attempt) {
        helper = helpers().take(path, error);
        if (helper.pid <= 0 || decoder::sendRequest(helper.socket, fileFd, request))
            break;
        endIdleHelper(helper);
        error = EPIPE;
    }
    if (helper.pid <= 0)
        throw EPictureError(fileErrorMessage("Cannot start the picture decoder", path, systemText(error)));
    ::fcntl(helper.socket, F_SETFL, ::fcntl(helper.socket, F_GETFL) | O_NONBLOCK);
    m_pid = helper.pid;
    m_socket = helper.socket;
    m_notifier = new QSocketNotifier(qintptr(m_socket), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PictureDecoder::readReply);
    m_deadline->start(std::chrono::seconds(m_limits.wallSeconds));
    // The next load's helper is forked while this one reads.
    helpers().askForSpare(path);
}

void PictureDecoder::cancel()
{
    if (!running())
        return;
    endHelper(false);
    m_rows = QImage();
    m_cancelled = true;
    emit finished();
}

QImage PictureDecoder::takePicture()
{
    Q_ASSERT(!running());
    if (m_cancelled)
        return QImage();
    if (!m_failure.isEmpty())
        throw EPictureError(m_failure);
    return std::exchange(m_picture, QImage());
}

QImage PictureDecoder::load(const QString &fileName, const DecodeLimits &limits)
{
    start(fileName, limits);
    const quint64 serial = m_serial;
    if (running()) {
        QEventLoop loop;
        connect(this, &PictureDecoder::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // The application quitting ends every event loop, this one too.
        if (serial == m_serial)
            cancel();
    }
    // Overtaken by a newer Start made while this one waited.
    if (serial != m_serial)
        return QImage();
    return takePicture();
}

void PictureDecoder::readReply()
{
    if (!running())
        return;
    // One buffer at a time, back to the event loop between them, so a helper
    // that keeps talking holds off neither the wall clock nor Escape. What is
    // kept is less than one message, so there is always room.
    char buffer[decoder::MaxReplyBytes + 1];
    const qsizetype room = decoder::MaxReplyBytes + 1 - m_reply.size();
    ssize_t n;
    while ((n = ::read(m_socket, buffer, size_t(room))) < 0 && errno == EINTR) {
    }
    const bool ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    if (n > 0)
        m_reply.append(buffer, n);
    for (;;) {
        const decoder::Reply reply = decoder::parseReply(m_reply.constData(), m_reply.size(), m_byteLimit);
        switch (reply.state) {
        case decoder::Reply::Incomplete:
            if (ended)
                finish(endHelper(true));
            else
                copyTold();
            return;
        case decoder::Reply::Invalid:
            fail(invalidReply(m_fileName));
            return;
        case decoder::Reply::Message:
            fail(reply.message);
            return;
        case decoder::Reply::OutOfMemory:
            fail(tooMuchMemory(m_fileName));
            return;
        case decoder::Reply::Rows:
        case decoder::Reply::Picture: {
            // Rows tell how far the decode is and more follows; a picture is the answer.
            const bool answer = reply.state == decoder::Reply::Picture;
            if (!answer)
                m_reply.remove(0, sizeof(decoder::ReplyHeader));
            if (!m_rowsSoFar.accept(reply)) {
                fail(invalidReply(m_fileName));
                return;
            }
            if (!takeRows(reply, answer ? reply.height : reply.rows))
                return;
            if (!answer)
                continue;
            m_answered = true;
            copyTold();
            return;
        }
        }
    }
}

// Takes note that the rows up to upTo are finished, in a picture buffer of
// our own (huge pages, see allocatePicture) made when the helper first names
// the picture. False when the decode has ended.
bool PictureDecoder::takeRows(const decoder::Reply &reply, int upTo)
{
    if (m_rows.isNull()) {
        try {
            m_rows = allocatePicture(reply.width, reply.height);
        } catch (const EPictureError &e) {
            fail(QString::fromStdString(e.what()));
            return false;
        }
        Q_ASSERT(m_rows.bytesPerLine() == qsizetype(reply.width) * 4);
    }
    // Checked against the buffer itself, whatever was checked before.
    if (reply.width != m_rows.width() || reply.height != m_rows.height() || upTo < m_rowsTold
        || upTo > m_rows.height()) {
        fail(invalidReply(m_fileName));
        return false;
    }
    m_rowsAddress = reply.address;
    m_rowsTold = upTo;
    return true;
}

// Copies the rows told finished and not copied yet out of the helper's
// memory, a slice at a time with the event loop between slices, so a helper
// that tells rows faster than they can be copied holds off neither the wall
// clock nor Escape. Rows are copied as the helper tells they are finished,
// so the copy and the first writes to our buffer run beside its decoding.
// Once all rows of the answer are copied the picture is ours. A kernel that
// does not let us read the helper's memory gets all rows over the socket at
// the end instead.
void PictureDecoder::copyTold()
{
    // A slice already waiting for its turn goes on from where this would.
    if (!running() || m_copyQueued)
        return;
    if (!m_streaming && m_copiedRows < m_rowsTold) {
        const int sliceRows = int(std::max<qsizetype>(1, CopySliceBytes / m_rows.bytesPerLine()));
        if (!copyRows(m_copiedRows + std::min(sliceRows, m_rowsTold - m_copiedRows)))
            return;
        tellRowsCopied();
        if (!m_streaming && m_copiedRows < m_rowsTold) {
            m_copyQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this, serial = m_serial] {
                    if (serial != m_serial)
                        return;
                    m_copyQueued = false;
                    copyTold();
                },
                Qt::QueuedConnection);
            return;
        }
    }
    if (!m_answered)
        return;
    if (m_streaming)
        streamRows();
    else
        succeed();
}

// Copies rows up to upTo from the helper's memory. False when the decode has ended.
bool PictureDecoder::copyRows(int upTo)
{
    uchar *bits = m_rows.bits();
    const size_t rowBytes = size_t(m_rows.bytesPerLine());
    const size_t end = size_t(upTo) * rowBytes;
    size_t done = size_t(m_copiedRows) * rowBytes;
    int error = 0;
    while (done < end) {
        iovec local{bits + done, end - done};
        iovec remote{reinterpret_cast<void *>(quintptr(m_rowsAddress + done)), end - done};
        const ssize_t n = ::process_vm_readv(m_pid, &local, 1, &remote, 1, 0);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        error = n < 0 ? errno : EFAULT;
        if (error != EINTR)
            break;
    }
    if (done == end) {
        m_copiedRows = upTo;
        return true;
    }
    if (done == 0 && (error == EPERM || error == EACCES || error == ENOSYS)) {
        m_streaming = true;
        return true;
    }
    // Its memory is gone with it: how the helper ended is the news, not what
    // it said last.
    if (error == ESRCH) {
        finish(endHelper(true));
        return false;
    }
    fail(invalidReply(m_fileName));
    return false;
}

// Lets the helper write the rows to come into the memory of those copied. A
// helper too slow to take it in only misses the chance, and is told no more,
// so it never reads a command cut short.
void PictureDecoder::tellRowsCopied()
{
    if (m_streaming || !m_tellingCopied)
        return;
    const decoder::Command command{decoder::RowsCopied, {}, quint32(m_copiedRows)};
    m_tellingCopied = ::send(m_socket, &command, sizeof command, MSG_NOSIGNAL | MSG_DONTWAIT) == sizeof command;
}

void PictureDecoder::streamRows()
{
    uchar *bits = m_rows.bits();
    const qsizetype bytes = m_rows.sizeInBytes();
    const decoder::Command command{decoder::SendRows, {}, 0};
    if (::send(m_socket, &command, sizeof command, MSG_NOSIGNAL) != sizeof command) {
        finish(endHelper(true));
        return;
    }
    const QDeadlineTimer deadline(std::chrono::milliseconds(std::max(0, m_deadline->remainingTime())));
    qsizetype done = 0;
    while (done < bytes) {
        pollfd ready{m_socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(std::min<qint64>(deadline.remainingTime(), 1000)));
        if (polled == 0 && deadline.hasExpired()) {
            fail(tooSlow(m_fileName));
            return;
        }
        if (polled <= 0)
            continue;
        const ssize_t n = ::read(m_socket, bits + done, size_t(bytes - done));
        if (n > 0)
            done += n;
        else if (n == 0) {
            finish(endHelper(true));
            return;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            fail(invalidReply(m_fileName));
            return;
        }
    }
    succeed();
}

void PictureDecoder::timedOut()
{
    if (!running())
        return;
    fail(tooSlow(m_fileName));
}

QString PictureDecoder::endHelper(bool endedByItself)
{
    delete m_notifier;
    m_notifier = nullptr;
    m_deadline->stop();
    closeFd(m_socket);
    if (m_pid <= 0)
        return QString();
    ::kill(m_pid, SIGKILL);
    if (!endedByItself) {
        const int pidFd = int(::syscall(SYS_pidfd_open, m_pid, 0));
        if (pidFd >= 0) {
            new HelperReaper(m_pid, pidFd, this);
            m_pid = 0;
            return QString();
        }
    }
    int status = 0;
    rusage usage{};
    while (::wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    m_pid = 0;
    if (!endedByItself)
        return QString();
    // Why a helper ended without a whole reply: killed by the CPU limit (its
    // soft limit sends SIGXCPU, the hard one a second later SIGKILL), or a
    // crash, including a call its system-call filter forbids (SIGSYS).
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        if (signal == SIGXCPU || (signal == SIGKILL && cpu >= m_limits.cpuSeconds))
            return tooSlow(m_fileName);
        return decoderFailed(m_fileName, QString::fromLocal8Bit(strsignal(signal)).toLower());
    }
    return decoderFailed(m_fileName, QStringLiteral("it ended with exit code %1").arg(WEXITSTATUS(status)));
}

// Ends the helper and the decode: with the message, or with the rows as the picture.
void PictureDecoder::fail(const QString &message)
{
    endHelper(false);
    finish(message);
}

void PictureDecoder::succeed()
{
    endHelper(false);
    m_picture = std::exchange(m_rows, QImage());
    finish(QString());
}

void PictureDecoder::finish(QString failure)
{
    m_rows = QImage();
    m_failure = std::move(failure);
    if (m_failure.isEmpty() && m_picture.isNull())
        m_failure = invalidReply(m_fileName);
    emit finished();
}
