#pragma once

#include <QByteArray>
#include <QString>

// A file written as a temporary file in the target's folder (unnamed where
// the file system allows, else under a short name) and renamed over the
// target only by commit(), once every byte is synced; until then, and after
// any failure, the target stays as it was and the temporary file is removed.
// A symbolic link as the target stays a link: the file it leads to is
// replaced. The replacement keeps the replaced file's permission bits. Each
// call returns false on failure; errorString() gives the system's reason.
class ReplacingFile
{
public:
    explicit ReplacingFile(const QString &fileName);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    bool open();
    // All of data, or false: a short write is continued until the system
    // refuses outright, so errorString() holds the reason (a full disk).
    bool write(const char *data, qint64 size);
    bool commit();
    QString errorString() const;

private:
    bool linkTemporary();
    bool fail(int error);
    void discard();

    QString m_fileName;
    int m_folder = -1;       // the folder the file is replaced in
    int m_file = -1;         // the temporary file, open for writing
    bool m_unnamed = false;  // m_file has no name in the folder yet
    QByteArray m_targetName; // in m_folder, as the system spells it
    QByteArray m_tempName;   // in m_folder
    int m_mode = -1;         // the replaced file's permission bits, if there was one
    int m_error = 0;
};
