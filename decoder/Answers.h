#pragma once

#include <QImage>

#include "picture/PictureBuffer.h"

#include <functional>

// How the decoder helper answers the program (picture/DecoderProtocol.h), on
// its socket: told of finished rows while it reads, then one answer.

namespace decoder {

// Runs read, which reads the picture and tells the rows it finishes to the
// function it is given, and answers with the picture, the message of the
// EPictureError it throws, or that memory ran out. Ends the process.
[[noreturn]] void answer(const std::function<QImage(const RowsFinished &)> &read);

} // namespace decoder
