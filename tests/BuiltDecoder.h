#pragma once

// Tests and benchmarks run from folders of their own, not beside the program:
// including this header makes them read through the helper this build made.
#include "picture/PictureDecoder.h"

inline void useBuiltDecoder()
{
    setDecoderPath(QStringLiteral(SCALVERN_BUILT_DECODER));
}

inline const bool builtDecoderInUse = (useBuiltDecoder(), true);
