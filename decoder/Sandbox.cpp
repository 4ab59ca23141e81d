#include "decoder/Sandbox.h"

#include <QByteArray>

#include "decoder/ForkServer.h"
#include "picture/DecoderProtocol.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__)
#define SCALVERN_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define SCALVERN_AUDIT_ARCH AUDIT_ARCH_AARCH64
#endif

namespace {

void setLimit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit limit{soft, hard};
    setrlimit(resource, &limit);
}

// A small assembler for the filter: checks on the call number and on the low
// 32 bits of an argument, each block ending in a return, so no jump is longer
// than the block it skips.
class Filter
{
public:
    void loadArch() { load(offsetof(seccomp_data, arch)); }
    void loadNumber() { load(offsetof(seccomp_data, nr)); }
    void loadArgument(int index) { load(offsetof(seccomp_data, args) + size_t(index) * 8); }
    void ret(quint32 action) { code.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
    // Skips `count` instructions unless the accumulator equals value.
    void unlessEqual(quint32 value, int count)
    {
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, quint8(count)));
    }
    void allow(long number) { answer(number, SECCOMP_RET_ALLOW); }
    void answer(long number, quint32 action)
    {
        unlessEqual(quint32(number), 1);
        ret(action);
    }
    // number allowed when its argument equals value, otherwise `otherwise`.
    void allowArgumentEqual(long number, int index, quint32 value, quint32 otherwise)
    {
        testArgument(number, index, BPF_JEQ, value, SECCOMP_RET_ALLOW, otherwise);
    }
    // number allowed when none of mask's bits are set in its argument.
    void allowArgumentClear(long number, int index, quint32 mask, quint32 otherwise)
    {
        testArgument(number, index, BPF_JSET, mask, otherwise, SECCOMP_RET_ALLOW);
    }
    // number allowed when some of mask's bits are set in its argument.
    void allowArgumentSet(long number, int index, quint32 mask, quint32 otherwise)
    {
        testArgument(number, index, BPF_JSET, mask, SECCOMP_RET_ALLOW, otherwise);
    }
    std::vector<sock_filter> code;

private:
    void load(size_t offset) { code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, quint32(offset))); }
    // For call number: whenTrue if its argument passes test (BPF_JEQ or
    // BPF_JSET) against value, whenFalse if not.
    void testArgument(long number, int index, quint16 test, quint32 value, quint32 whenTrue, quint32 whenFalse)
    {
        unlessEqual(quint32(number), 4);
        loadArgument(index);
        code.push_back(BPF_JUMP(BPF_JMP | test | BPF_K, value, 0, 1));
        ret(whenTrue);
        ret(whenFalse);
    }
};

constexpr quint32 Kill = SECCOMP_RET_KILL_PROCESS;
constexpr quint32 errorOf(int error) { return SECCOMP_RET_ERRNO | (quint32(error) & SECCOMP_RET_DATA); }

} // namespace

#ifdef SCALVERN_AUDIT_ARCH
namespace {

std::vector<sock_filter> buildFilter()
{
    Filter f;
    f.loadArch();
    f.code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SCALVERN_AUDIT_ARCH, 1, 0));
    f.ret(Kill);
    f.loadNumber();
#if defined(__x86_64__)
    // The x32 call numbers of the same architecture.
    f.code.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    f.ret(Kill);
#endif
    // Reading what is already open, memory, threads' own bookkeeping, time.
    for (long number : {
             SYS_read, SYS_readv, SYS_pread64, SYS_close, SYS_fstat, SYS_newfstatat, SYS_statx,
             SYS_lseek, SYS_fstatfs, SYS_statfs, SYS_getdents64, SYS_readlinkat, SYS_faccessat,
             SYS_faccessat2, SYS_fcntl, SYS_getcwd, SYS_mmap, SYS_munmap, SYS_mremap, SYS_mprotect,
             SYS_madvise, SYS_brk, SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn,
             SYS_sigaltstack, SYS_futex, SYS_set_robust_list, SYS_rseq, SYS_exit, SYS_exit_group,
             SYS_getpid, SYS_gettid, SYS_getuid, SYS_geteuid, SYS_getgid, SYS_getegid, SYS_getrandom,
             SYS_clock_gettime, SYS_clock_getres, SYS_gettimeofday, SYS_nanosleep,
             SYS_clock_nanosleep, SYS_sched_yield, SYS_sched_getaffinity, SYS_membarrier,
             SYS_restart_syscall, SYS_ppoll, SYS_eventfd2, SYS_pipe2, SYS_uname, SYS_sysinfo,
             SYS_getrlimit, SYS_getrusage,
#if defined(__x86_64__)
             SYS_stat, SYS_lstat, SYS_access, SYS_readlink, SYS_poll, SYS_getdents,
#endif
         })
        f.allow(number);
    // Writes reach the reply socket, /dev/null, and pipes of its own (the
    // sanitizers probe memory through one).
    f.allow(SYS_write);
    f.allow(SYS_writev);
    // Opens for reading only: fonts that metafile text needs load late.
    constexpr quint32 writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);
    f.allowArgumentClear(SYS_openat, 2, writing, Kill);
#if defined(__x86_64__)
    f.allowArgumentClear(SYS_open, 1, writing, Kill);
#endif
    // Threads for Qt's image conversions, never a new process; glibc falls
    // back to clone when clone3, whose flags a filter cannot read, is missing.
    f.allowArgumentSet(SYS_clone, 0, CLONE_THREAD, Kill);
    f.answer(SYS_clone3, errorOf(ENOSYS));
    // Signals to itself only (abort).
    f.allowArgumentEqual(SYS_tgkill, 0, quint32(getpid()), Kill);
    // Thread names; nothing else prctl can change.
    f.allowArgumentEqual(SYS_prctl, 0, PR_SET_NAME, errorOf(EPERM));
    // Its own limits only (they can go no higher than the hard limits set above).
    f.allowArgumentEqual(SYS_prlimit64, 0, 0, errorOf(EPERM));
    f.answer(SYS_ioctl, errorOf(ENOTTY));
    f.ret(Kill);
    return f.code;
}

// The filter, built once. It names the helper's own process, so each helper
// builds it, while it waits for its request.
const std::vector<sock_filter> &filterCode()
{
    static const std::vector<sock_filter> code = buildFilter();
    return code;
}

} // namespace
#endif

void applyLimits(int cpuSeconds, qint64 addressBytes)
{
    setLimit(RLIMIT_CPU, rlim_t(cpuSeconds), rlim_t(cpuSeconds) + 1);
    if (addressBytes > 0)
        setLimit(RLIMIT_AS, rlim_t(addressBytes), rlim_t(addressBytes));
    setLimit(RLIMIT_CORE, 0, 0);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

bool awaitRequest(int argc, char **argv, decoder::Request &request)
{
    if (argc != 2)
        return false;
    const pid_t program = pid_t(QByteArray(argv[1]).toLongLong());
    const auto dieWithProgram = [program] {
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        // The program may have ended before the line above took effect.
        if (getppid() != program)
            _exit(1);
    };
    dieWithProgram();
    serveHelpers();
#ifdef SCALVERN_AUDIT_ARCH
    // Built now, not in the time a load waits for.
    filterCode();
#endif
    if (!decoder::receiveRequest(decoder::ReplyFd, request))
        return false;
    // The program asks only once the helper is its child.
    dieWithProgram();
    return true;
}


bool enterSandbox()
{
#ifndef SCALVERN_AUDIT_ARCH
    return false;
#else
    // Nothing it writes may reach a file: what it inherited as its output
    // goes nowhere, and it can open nothing for writing below.
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0 || dup2(nowhere, STDOUT_FILENO) < 0 || dup2(nowhere, STDERR_FILENO) < 0)
        return false;
    close(nowhere);
    const std::vector<sock_filter> &code = filterCode();
    sock_fprog program{static_cast<unsigned short>(code.size()), const_cast<sock_filter *>(code.data())};
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
#endif
}
