#pragma once

#include <sys/types.h>

// The helper program starts as a fork server (picture/DecoderProtocol.h): it
// loads its libraries once, then forks a helper for each socket the program
// hands it. Each helper is forked as the program's child, its sibling, so
// the program waits for it and reads its memory as its own child's.
//
// Returns in each new helper, with the helper's socket on decoder::ReplyFd
// and no other descriptor of the server's; the server itself never returns:
// it ends when the program closes its socket.
void serveHelpers();
