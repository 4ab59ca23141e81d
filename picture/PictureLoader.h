#pragma once

#include <QImage>
#include <QString>

// Reads a picture file with the reader its extension names (bmp, ico, jpg,
// jpeg, wmf, emf; case ignored). The result is an opaque picture at full size
// in QImage::Format_RGB32. Every failure throws EPictureError with the message
// the user reads.
QImage LoadPicture(const QString &fileName);

// The text after the last '.' of the name when no folder separator or drive
// colon follows it; empty when there is none.
QString pictureExtension(const QString &fileName);
