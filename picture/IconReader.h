#pragma once

#include <QByteArray>
#include <QImage>

// Reads a .ico file: picks the image that fits the standard icon size of
// 32 x 32 at full colour best (BMP or PNG coded) and draws it at 32 x 32 over
// white, so transparent parts come out white. Returns Format_RGB32. Throws
// EPictureError: "Stream read error" when the file ends inside its directory,
// "Icon image is not valid" for anything else malformed.
QImage readIcon(const QByteArray &file);
