#pragma once

#include <QByteArray>
#include <QImage>

// Plays an enhanced metafile or a placeable Windows metafile (told apart by
// content) onto a white picture of its physical size at 96 pixels per inch.
// Throws EPictureError: "Stream read error" for data shorter than the
// headers, "Metafile is not valid" for anything else that is not a metafile,
// and for a size of no pixels or over 30000 pixels a side or 2^28 in all.
// Size at 96 dpi: an EMF's frame (0.01 mm) gives round((right - left) * 96 / 2540)
// by round((bottom - top) * 96 / 2540); a placeable WMF's bounding box gives
// round((right - left) * 96 / inch) by round((bottom - top) * 96 / inch).
QImage ReadMetafile(const QByteArray &data);
