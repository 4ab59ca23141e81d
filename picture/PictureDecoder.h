#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include "picture/DecoderProtocol.h"
#include "picture/PictureLoader.h"

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

// What one load in the helper may take besides the reader's own bounds.
struct DecodeLimits
{
    LoadLimits load;
    // CPU seconds the helper may spend; it is stopped one second later.
    int cpuSeconds = 8;
    // Real time from the start of the helper to the last row received.
    int wallSeconds = 9;
    // The largest picture in bytes; 0 for pictureByteLimit().
    qint64 pictureBytes = 0;
};

// Reads one picture file at a time in the decoder helper, a process of its
// own under CPU, time and memory limits and a system-call filter, and takes
// the picture's rows into a buffer of the program's own. Nothing the helper
// sends is used before it is checked. While the helper runs, the event loop
// goes on; finished() reports the end, cancel() ends the helper at once.
// Before a result shows the helper is killed and its socket closed; it is
// reaped once the kernel has torn it down, at the latest when the decoder
// is destroyed.
class PictureDecoder : public QObject
{
    Q_OBJECT

public:
    explicit PictureDecoder(QObject *parent = nullptr);
    ~PictureDecoder() override;

    // Cancels a decode under way and starts reading fileName. Failures
    // found before the helper starts (an unknown extension, a file that
    // cannot be opened) end the decode at once: running() is then false and
    // finished() is not emitted. Otherwise finished() comes once, also
    // after cancel().
    void start(const QString &fileName, const DecodeLimits &limits = {});
    bool running() const { return m_pid > 0; }
    // The helper's process id while it runs, else 0.
    pid_t helperProcess() const { return m_pid; }
    // Rows of the picture copied out of the helper so far.
    int rowsCopied() const { return m_copiedRows; }
    // Ends the helper at once; the decode counts as cancelled.
    void cancel();
    bool cancelled() const { return m_cancelled; }
    // The picture of a finished decode; throws EPictureError with the
    // message of a failed one. A cancelled decode gives a null picture.
    QImage takePicture();

    // Start, then wait in a local event loop until the decode ends.
    QImage load(const QString &fileName, const DecodeLimits &limits = {});

signals:
    void finished();

private:
    void startDecoding(int fileFd, qint64 fileBytes);
    void readReply();
    bool takeRows(const decoder::Reply &reply, int upTo);
    void copyTold();
    bool copyRows(int upTo);
    void tellRowsCopied();
    void streamRows();
    void timedOut();
    // Kills and reaps the helper; the reason the helper ended if it had
    // ended by itself.
    QString endHelper(bool endedByItself);
    void fail(const QString &message);
    void succeed();
    void finish(QString failure);

    QString m_fileName;
    DecodeLimits m_limits;
    qint64 m_byteLimit = 0;
    quint64 m_serial = 0;
    pid_t m_pid = 0;
    int m_socket = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_deadline = nullptr;
    QByteArray m_reply;
    // The rows told finished so far, and the buffer they are copied into.
    decoder::RowsSoFar m_rowsSoFar;
    QImage m_rows;
    quint64 m_rowsAddress = 0; // in the helper
    int m_rowsTold = 0;
    int m_copiedRows = 0;
    // The answer has come: once the rows told are copied, the picture is ours.
    bool m_answered = false;
    // The next slice of rows to copy waits for its turn of the event loop.
    bool m_copyQueued = false;
    // The helper's memory may not be read: the rows come over the socket.
    bool m_streaming = false;
    // The helper is told which rows are copied, until a command fails to go.
    bool m_tellingCopied = true;
    QImage m_picture;
    QString m_failure;
    bool m_cancelled = false;
};

// Where the program finds its helper: beside its own executable (a build
// tree), or in libexec when installed.
QString decoderPath();
// For tests, which run from folders of their own, and for those that put a
// helper of their own in its place; empty restores the search.
void setDecoderPath(const QString &path);
// Ends the fork server and the helper kept ready for the next load; the
// next load starts them again. For measuring a cold start.
void endDecoderProcesses();
// The fork server's process id, 0 when there is none.
pid_t decoderServerProcess();
