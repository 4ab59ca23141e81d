#include "picture/ReplacingFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Linux follows at most 40 links in a path.
constexpr int MaxLinks = 40;

// The file a chain of symbolic links leads to, or the path itself when it is
// no link (or nothing yet); a link that leads to a missing file gives the
// name the file will get. Relative links are read from the link's folder.
bool followLinks(QByteArray &path, int &error)
{
    for (int depth = 0; depth < MaxLinks; ++depth) {
        struct stat info;
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (length < 0) {
            error = errno;
            return false;
        }
        if (length >= target.size()) {
            error = ENAMETOOLONG;
            return false;
        }
        target.truncate(length);
        if (!target.startsWith('/'))
            target.prepend(path.left(path.lastIndexOf('/') + 1));
        path = target;
    }
    error = ELOOP;
    return false;
}

// Short, so that it fits wherever the target's own name fits (names of up to
// 255 bytes leave no room for a suffix), and hidden from file lists.
QByteArray temporaryName()
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name(".scalvern-");
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return name;
}

} // namespace

ReplacingFile::ReplacingFile(const QString &fileName)
    : m_fileName(fileName)
{
}

ReplacingFile::~ReplacingFile()
{
    discard();
    if (m_folder >= 0)
        ::close(m_folder);
}

bool ReplacingFile::open()
{
    QByteArray path = QFile::encodeName(m_fileName);
    int error = 0;
    if (!followLinks(path, error))
        return fail(error);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    m_targetName = path.mid(slash + 1);
    // Every name below is taken relative to the folder, so no path grows
    // longer than the target's own.
    m_folder = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return fail(errno);

    struct stat info;
    if (::fstatat(m_folder, m_targetName.constData(), &info, 0) == 0 && S_ISREG(info.st_mode))
        m_mode = int(info.st_mode & 0777);
    // Replacing a file: nobody else may read the new one before it has the
    // old one's permission bits.
    const mode_t createMode = m_mode >= 0 ? 0600 : 0666;
    // Without a name until the commit, so a save cut short (the program
    // killed, the power gone) leaves nothing behind; a file system that
    // cannot do that gets a named temporary file.
    m_file = ::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    if (m_file < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return fail(errno);
    m_unnamed = m_file >= 0;
    for (int attempt = 0; attempt < 100 && m_file < 0; ++attempt) {
        m_tempName = temporaryName();
        m_file = ::openat(m_folder, m_tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (m_file < 0 && errno != EEXIST) {
            m_tempName.clear();
            return fail(errno);
        }
    }
    if (m_file < 0) {
        m_tempName.clear();
        return fail(EEXIST);
    }
    // A file system without permission bits refuses this; the file is saved
    // all the same, with the bits that file system gives it.
    if (m_mode >= 0)
        (void)::fchmod(m_file, mode_t(m_mode));
    return true;
}

bool ReplacingFile::write(const char *data, qint64 size)
{
    Q_ASSERT(m_file >= 0);
    while (size > 0) {
        const ssize_t written = ::write(m_file, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(errno);
        if (written == 0)
            return fail(EIO);
        data += written;
        size -= written;
    }
    return true;
}

// Every byte must be known to be on disk before the old file is replaced;
// closing reports what a network file system could not write back.
bool ReplacingFile::commit()
{
    Q_ASSERT(m_file >= 0);
    // Only a file system that cannot sync at all (EINVAL) is let through.
    if (::fsync(m_file) != 0 && errno != EINVAL)
        return fail(errno);
    if (m_unnamed && !linkTemporary())
        return false;
    const int closed = ::close(m_file);
    m_file = -1;
    if (closed != 0 && errno != EINTR)
        return fail(errno);
    if (::renameat(m_folder, m_tempName.constData(), m_folder, m_targetName.constData()) != 0)
        return fail(errno);
    m_tempName.clear();
    return true;
}

// The unnamed file gets its short temporary name; a link made straight to
// the target's name would fail while the old file is there.
bool ReplacingFile::linkTemporary()
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_file);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = temporaryName();
        if (::linkat(AT_FDCWD, self.constData(), m_folder, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempName = name;
            return true;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    return fail(EEXIST);
}

QString ReplacingFile::errorString() const
{
    return QString::fromLocal8Bit(std::strerror(m_error));
}

bool ReplacingFile::fail(int error)
{
    m_error = error;
    return false;
}

void ReplacingFile::discard()
{
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
    if (!m_tempName.isEmpty()) {
        ::unlinkat(m_folder, m_tempName.constData(), 0);
        m_tempName.clear();
    }
}
