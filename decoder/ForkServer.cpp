#include "decoder/ForkServer.h"

#include "picture/DecoderProtocol.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Forks the helper for helperEnd through a process that ends at once; the
// helper's process id, 0 when there is none. Returns in the helper with -1.
pid_t forkHelper(int helperEnd)
{
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0)
        return 0;
    const pid_t middle = ::fork();
    if (middle == 0) {
        const pid_t helper = ::fork();
        if (helper == 0) {
            if (::dup2(helperEnd, decoder::ReplyFd) != decoder::ReplyFd)
                _exit(3);
            ::closefrom(decoder::ReplyFd + 1);
            return -1;
        }
        if (helper > 0)
            (void)!::write(told[1], &helper, sizeof helper);
        _exit(0);
    }
    ::close(told[1]);
    pid_t helper = 0;
    if (middle > 0) {
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
        // Ended, so the helper has been handed to the program.
        if (::read(told[0], &helper, sizeof helper) != sizeof helper)
            helper = 0;
    }
    ::close(told[0]);
    return helper;
}

} // namespace

void serveHelpers()
{
    for (;;) {
        int helperEnd = -1;
        if (!decoder::receiveHelperSocket(decoder::ReplyFd, helperEnd))
            _exit(0);
        const pid_t helper = forkHelper(helperEnd);
        if (helper < 0)
            return;
        ::close(helperEnd);
        ssize_t n;
        while ((n = ::write(decoder::ReplyFd, &helper, sizeof helper)) < 0 && errno == EINTR) {
        }
        if (n != sizeof helper)
            _exit(0);
    }
}
