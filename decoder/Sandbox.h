#pragma once

#include <QtGlobal>

// The operating system's limits the decoder helper puts on itself before it
// reads a byte of the file.

namespace decoder {
struct Request;
}

// The helper program's start, given its command line (the program's process
// id): it serves as the fork server (decoder/ForkServer.h) and returns in
// each helper once its request has come; from then on the helper dies with
// the program. False on a wrong command line or when no request comes (the
// program ended the helper it kept ready).
bool awaitRequest(int argc, char **argv, decoder::Request &request);

// CPU seconds (SIGXCPU at the limit, SIGKILL a second later), address space
// in bytes (0 for none), no core files, no new privileges.
void applyLimits(int cpuSeconds, qint64 addressBytes);

// Standard output and error to /dev/null, then a system-call filter for the
// rest of the helper's life: reading, memory, threads, time, read-only
// opens, writes to what it holds (its socket, /dev/null, its own pipes); a
// socket, an exec, a fork or an open for writing ends the process (SIGSYS).
// Returns false where the kernel does not offer filters.
bool enterSandbox();
