#pragma once

#include <QString>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

// libjpeg's error handling for the reader and the writer. A fatal error goes
// through error_exit, which must not return: it jumps back to the frame that
// set `jump`. That frame holds no locals with destructors and no libjpeg
// object of its own; it returns false, and its caller destroys the libjpeg
// object and throws. Warnings (corrupt data, a premature end) are not
// failures and are not shown.
struct JpegErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Sets errors up; the result goes into the libjpeg object's err before the
// object is created.
jpeg_error_mgr *initJpegErrors(JpegErrorManager &errors);

// The failure's text for the user: "JPEG error #N", N being libjpeg's message number.
QString jpegErrorMessage(const JpegErrorManager &errors);

// Ends the work in progress as libjpeg's own fatal errors do.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo);
