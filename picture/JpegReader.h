#pragma once

#include <QByteArray>
#include <QImage>

// Decodes a whole JPEG file with libjpeg (baseline, progressive, arithmetic,
// greyscale, RGB, CMYK and YCCK) straight into an opaque Format_RGB32
// picture. Warnings, such as a file that ends early, do not fail the load.
// Throws EPictureError("JPEG error #N"), N being libjpeg's message number.
QImage ReadJpeg(const QByteArray &file);
