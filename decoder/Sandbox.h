#pragma once

#include <QtGlobal>

// The operating system's limits the decoder helper puts on itself before it
// reads a byte of the file.

// CPU seconds (SIGXCPU at the limit, SIGKILL a second later), address space
// in bytes (0 for none), no core files, no new privileges,
// and death with the program that started it.
void applyLimits(int cpuSeconds, qint64 addressBytes);

// A system-call filter for the rest of the helper's life: reading, memory,
// threads, time, read-only opens, writes to the reply socket; a socket, an
// exec, a fork or an open for writing ends the process (SIGSYS). Returns
// false where the kernel does not offer filters.
bool enterSandbox(int replyFd);
