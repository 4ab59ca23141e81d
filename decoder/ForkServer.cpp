#include "decoder/ForkServer.h"

#include "picture/DecoderProtocol.h"

#include <cerrno>
#include <csignal>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Forks the helper for helperEnd as a child of the program, not of this
// server (CLONE_PARENT), so the program waits for it, ends it and reads its
// memory as its own child's. fork() takes no flags, hence the system call;
// the server has one thread and holds no lock here, so the child needs none
// of what fork() resets. The helper's process id, 0 when there is none;
// returns in the helper with -1.
pid_t forkHelper(int helperEnd)
{
#if defined(__s390__)
    // The one architecture that takes the new stack before the flags.
    const long helper = ::syscall(SYS_clone, 0L, long(CLONE_PARENT | SIGCHLD), 0L, 0L, 0L);
#else
    const long helper = ::syscall(SYS_clone, long(CLONE_PARENT | SIGCHLD), 0L, 0L, 0L, 0L);
#endif
    if (helper == 0) {
        if (::dup2(helperEnd, decoder::ReplyFd) != decoder::ReplyFd)
            _exit(3);
        ::closefrom(decoder::ReplyFd + 1);
        return -1;
    }
    return helper > 0 ? pid_t(helper) : 0;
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
