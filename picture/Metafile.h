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
//
// Playing is bounded: one work budget per load, counted in the player's own
// units (pixels filled or stroked, path elements and region rectangles
// handled, glyphs at their pixel area, each weighted by its time beside a
// plain fill): a base of a few seconds' work plus shares for the frame's area
// and the file's size. A file that runs out of it stops playing and shows
// what it drew so far, or fails with "Metafile is not valid" when it drew
// nothing. So does an embedded bitmap that alone declares more pixels than a
// metafile's bitmap may take. Memory running out (the text engine's glyph
// caches and the painter's outlines are not counted) throws std::bad_alloc,
// as in the other readers, for the decoder helper to report as its limit.
struct MetafileLimits
{
    // A cap of the caller's own on the work units; 0 for none.
    qint64 maxWork = 0;
    // False: a file that runs out of budget fails even when it drew something.
    bool keepPartial = true;
};

// What one load spent; for tests and benchmarks.
struct MetafileLoadStats
{
    qint64 work = 0;        // units spent
    qint64 budget = 0;      // units allowed
    bool stopped = false;   // the budget ran out and ended the play
};

QImage readMetafile(const QByteArray &data, const MetafileLimits &limits = {}, MetafileLoadStats *stats = nullptr);
