#pragma once

#include <QtGlobal>

#include <cstddef>

// Every fixed bound of the metafile player, together, so they are weighed
// against each other in one place: what a picture, the device's state, a
// bitmap, a region, a path or a font may come to before the player refuses,
// keeps less, or stops. The work each kind of drawing costs is in
// MetafileBudget.h; the caller's own cap is MetafileLimits (Metafile.h).

// ---------------------------------------------------------------- the picture and its budget

// Pictures above these are refused before anything is allocated.
constexpr qint64 maxPictureSide = 30000;
constexpr qint64 maxPicturePixels = qint64(1) << 28;

// The work budget, in units of the time a pixel of a plain fill takes (a
// fifth of a nanosecond to half of one on the machines we measured). Its
// base is a second or two of such work, about the time the slowest real
// picture we know takes to play, most of it touching its picture's memory
// the first time: a file may fill a frame of two megapixels two thousand
// times. Larger frames and files get a little more. Every kind of work is
// charged what it costs in these units, so a hostile file stops within
// about that time plus whitening its frame.
constexpr qint64 workPerPixel = 8;
constexpr qint64 workPerByte = 256;
constexpr qint64 workBase = qint64(1) << 32;

// Picture coordinates are clamped to this, far outside any picture, before
// they reach the painter; blits reaching beyond it are skipped.
constexpr double coordinateLimit = 1 << 22;

// ---------------------------------------------------------------- the device's state

// SaveDC nesting is bounded so a hostile file cannot make it grow without end.
constexpr std::size_t maxSavedStates = 4096;
constexpr std::size_t maxObjects = 65535;
// What objects and saved clip regions may hold together, beside the picture.
constexpr qint64 maxHeldBytes = qint64(24) << 20;
// GDI repeats pattern brushes; a larger pattern keeps its top-left tile.
constexpr int maxPatternSide = 256;

// ---------------------------------------------------------------- bitmaps

// The most pixels one bitmap inside a metafile may declare (16 MiB decoded);
// a larger one throws MetafileBitmapTooLarge and the file is refused.
constexpr qint64 maxMetafileBitmapPixels = qint64(1) << 22;

// ---------------------------------------------------------------- regions and the clip

// A region that could hold more rectangles than this is replaced by its
// bounding rectangle before anything is allocated for it (MetafileRegion).
constexpr qint64 maxRegionRects = qint64(1) << 20;

// Qt's raster engine turns a clip region into one table of 16-byte spans,
// (rows of its bounds) x (its rectangles) of them, counted in an int and
// allocated at once (QClipData::initialize, Qt 6.4). Past 2^31 the count
// wraps and the table is overrun; long before, the allocation fails and Qt
// writes through a null pointer. The painter is handed no region whose table
// passes this bound (64 MiB).
constexpr qint64 maxClipSpans = qint64(1) << 22;

// A clip of more rectangles than this counts a drawing's pixels by its bounds.
constexpr int maxAreaRects = 64;

// ---------------------------------------------------------------- paths

// Path growth is bounded so a hostile file cannot make it grow without end.
constexpr int maxPathElements = 1 << 18;
constexpr int maxWidenElements = 1 << 14;
constexpr int maxFlatElements = 1 << 20;
// Merging an outline's overlaps costs up to the square of its elements (each
// pair may cross), so only small outlines are merged.
constexpr int maxSimplifyElements = 512;

// ---------------------------------------------------------------- the per-pixel paths

constexpr std::size_t maxFillSeeds = std::size_t(1) << 22;
// The per-pixel path works on bands of rows of at most this many pixels, so
// its scratch images stay a few MiB whatever the picture's size.
constexpr qint64 maxBandPixels = qint64(1) << 20;

// ---------------------------------------------------------------- text

constexpr double maxFontPixels = 8192;
