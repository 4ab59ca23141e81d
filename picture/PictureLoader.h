#pragma once

#include <QImage>
#include <QString>

#include "picture/Metafile.h"
#include "picture/PictureBuffer.h"

// What a caller allows one load beyond the readers' own bounds.
struct LoadLimits
{
    // How far a metafile may play; by default the reader's own budget, which
    // grows with the frame and the file, and what it drew until it ran out.
    MetafileLimits metafile;
};

// Reads a picture file with the reader its extension names (bmp, ico, jpg,
// jpeg, wmf, emf; case ignored). The result is an opaque picture at full size
// in QImage::Format_RGB32. Every failure throws EPictureError with the message
// the user reads.
QImage loadPicture(const QString &fileName, const LoadLimits &limits = {});

// Whether the name's extension is one loadPicture has a reader for.
bool canLoadPicture(const QString &fileName);

// The two halves of loadPicture, for a reader that runs apart from the
// program: the extension test (before the file is opened) and the reading of
// the file's bytes with the reader its extension names, which may tell
// rowsFinished of rows finished before the whole picture is.
void checkPictureExtension(const QString &fileName);
QImage readPicture(const QByteArray &data, const QString &extension, const LoadLimits &limits = {},
                   const RowsFinished &rowsFinished = {});

// The text after the last '.' of the name when no folder separator or drive
// colon follows it; empty when there is none.
QString pictureExtension(const QString &fileName);
