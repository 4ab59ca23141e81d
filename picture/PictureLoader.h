#pragma once

#include <QImage>
#include <QString>

// What a caller allows one load beyond the readers' own bounds.
struct LoadLimits
{
    // Work units a metafile may spend at most (see ReadMetafile); 0 leaves
    // the reader's own budget, which grows with the frame and the file.
    qint64 maxMetafileWork = 0;
    // A metafile that runs out of budget shows what it drew so far (true) or
    // fails with "Metafile is not valid" (false).
    bool partialMetafiles = true;
};

// Reads a picture file with the reader its extension names (bmp, ico, jpg,
// jpeg, wmf, emf; case ignored). The result is an opaque picture at full size
// in QImage::Format_RGB32. Every failure throws EPictureError with the message
// the user reads.
QImage LoadPicture(const QString &fileName, const LoadLimits &limits = {});

// The text after the last '.' of the name when no folder separator or drive
// colon follows it; empty when there is none.
QString pictureExtension(const QString &fileName);
