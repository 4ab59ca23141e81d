#pragma once

#include <QtGlobal>

#include <algorithm>
#include <limits>

// Thrown when playing a metafile would do more work or hold more memory than
// its budget allows. The reader stops playing and decides what to show.
struct MetafileBudgetExceeded
{
};

// Thrown when one embedded bitmap alone declares more pixels than a bitmap
// in a metafile may take; the whole file is refused.
struct MetafileBitmapTooLarge
{
};

// The work of one load, counted in the player's own units, where a pixel of a
// plain fill is one and every other kind of work counts what it takes in
// time beside that: pixels stroked, path elements and region rectangles
// handled, glyphs at their pixel area, pixels of the per-pixel paths.
class MetafileBudget
{
public:
    explicit MetafileBudget(qint64 units = std::numeric_limits<qint64>::max()) : m_units(units) {}

    // Counts work about to be done; throws instead when it would not fit.
    void spend(qint64 units)
    {
        units = std::max<qint64>(units, 0);
        if (units > m_units - m_spent)
            throw MetafileBudgetExceeded{};
        m_spent += units;
    }
    qint64 spent() const { return m_spent; }
    qint64 units() const { return m_units; }

private:
    qint64 m_units;
    qint64 m_spent = 0;
};

// What each kind of work costs in the budget's units, measured as the time it
// takes beside a pixel of a plain fill; kept together so they are weighed
// against each other.

// A pixel filled under a raster operation, which reads the picture too; one
// of a hatch, pattern or gradient, which the painter fetches pixel by pixel.
constexpr qint64 ropPixelWork = 2;
constexpr qint64 brushPixelWork = 4;
// What a stroke's segment costs beside its pixels: its outline made and set
// up, and each pixel of its length. The painter blends a thin stroke in spans
// of a pixel or two and hands every few hundred of them to its threads, which
// costs about as much as filling a hundred pixels; under a raster operation
// (exclusive-or lines) its generic blending costs up to twice that.
constexpr qint64 strokeSegmentWork = 64;
constexpr double strokeLengthWork = 128;
constexpr double ropStrokeLengthWork = 256;
// A region's rectangle painted: it becomes a path, whose edges are sorted.
constexpr qint64 regionRectWork = 256;
// A pixel a glyph may cover: its outline is filled smooth.
constexpr double glyphPixelWork = 3;
// The per-pixel paths: a pixel of a raster operation (the brush's pixels, the
// operation's terms, writing back), a pixel of a source or mask laid onto a
// band (moved or scaled), a pixel a flood fill visits (it and its neighbours'
// rows) and one it paints.
constexpr qint64 rasterOpWork = 20;
constexpr qint64 layWork = 6;
constexpr qint64 scaledLayWork = 64;
constexpr qint64 floodFillWork = 28;
constexpr qint64 floodDrawWork = 4;
// One dash of a dashed pen (its outline made and filled), one path element
// widened, one pair of elements of an outline whose overlaps are merged.
constexpr qint64 dashWork = 256;
constexpr qint64 widenWork = 128;
constexpr qint64 simplifyWork = 256;
