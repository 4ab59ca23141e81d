#pragma once

#include <QByteArray>
#include <QImage>

// Plays an enhanced metafile or a placeable Windows metafile (told apart by
// content) onto a white picture of its physical size at 96 pixels per inch.
// Throws EPictureError: "Stream read error" for data shorter than the
// headers, "Metafile is not valid" for anything else that is not a metafile.
QImage ReadMetafile(const QByteArray &data);
