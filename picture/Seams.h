#pragma once

#include <QImage>
#include <QRect>
#include <QtGlobal>

// How visible the joins of a tiled piece are, and the piece size at which the
// picture repeats. Both read the picture in memory (any format; 32-bit RGB is
// read in place, others through a converted copy). Pieces are picture
// rectangles, right and bottom exclusive; the parts of a piece outside the
// picture are left out. d(a, b) below is the mean absolute difference of the
// red, green and blue values of two pixels.

// H: the left/right join, J / max(I, 0.5), where J is the mean over the rows
// of d(last column, first column) and I the mean of d over every pair of
// neighbouring columns inside the piece. 1.00 means the join looks like the
// texture inside the piece; clearly above 1 it shows. V: the same for rows.
// A piece narrower (lower) than 2 pixels has H (V) = 1.
struct SeamMeasure
{
    double horizontal = 1.0;
    double vertical = 1.0;
};

SeamMeasure measureSeams(const QImage &picture, const QRect &piece);

// The measure of one piece after another. Keeps the sums of the neighbour
// differences inside the last piece and, when the next piece overlaps it,
// adds and takes away only the strips that changed, so moving one edge reads
// one column or row instead of the whole piece. Holds no pixels.
class TSeamMeter
{
public:
    SeamMeasure measure(const QImage &picture, const QRect &piece);

private:
    struct PairSums
    {
        QRect pairs; // first pixel of each pair; the second lies right of or below it
        quint64 sum = 0;
    };
    qint64 m_picture = 0; // cacheKey of the picture the sums come from
    PairSums m_across;    // left/right neighbours
    PairSums m_down;      // top/bottom neighbours
};

// The repeat in one direction: the best candidate size, its R, the typical
// R of all candidates and `neighbours`, the mean d of neighbouring pixels
// among the candidates' columns (rows), over the piece's rows (columns): what
// a step of one pixel costs in the texture right there. `found` says the best
// is clearly below the typical: best < 2/3 typical and best <= neighbours.
// Sizes whose R are all alike (a flat picture, noise), that grow with the
// size (a steady change of shade) or whose best matches worse than a pixel
// matches its neighbour (a chance likeness in a smooth photograph) give no
// repeat.
struct RepeatSearch
{
    bool searched = false; // there were candidates to compare
    bool found = false;
    int size = 0;       // the best candidate, or the piece's own size when none
    double best = 0;    // R of the best candidate
    double typical = 0; // median R of the candidates
    double neighbours = 0;
};

struct RepeatFit
{
    RepeatSearch width;
    RepeatSearch height;
    // The piece with its right and bottom edges moved to every repeat found.
    QRect fitted;
};

// The repeat keeps the left and top edges. Its width is the w' in
// [max(2, ceil(3w/4)), min(floor(3w/2), picture width - left - 1)] with the
// least R(w'), the mean over the piece's rows of d(column left + w', column
// left): what follows the piece in the picture against what follows it in the
// tiling. Ties go to the w' nearest to w, then to the smaller. The height is
// found the same way over the piece's columns. A piece that reaches the
// picture's right (bottom) edge keeps its width (height).
RepeatFit findRepeat(const QImage &picture, const QRect &piece, Qt::Orientations directions = Qt::Horizontal | Qt::Vertical);
