#include "picture/JpegErrorManager.h"

namespace {

void emitMessage(j_common_ptr, int)
{
}

void outputMessage(j_common_ptr)
{
}

} // namespace

void jpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrorManager *>(cinfo->err)->jump, 1);
}

jpeg_error_mgr *initJpegErrors(JpegErrorManager &errors)
{
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jpegErrorExit;
    errors.pub.emit_message = emitMessage;
    errors.pub.output_message = outputMessage;
    return &errors.pub;
}

QString jpegErrorMessage(const JpegErrorManager &errors)
{
    return QStringLiteral("JPEG error #%1").arg(errors.pub.msg_code);
}
