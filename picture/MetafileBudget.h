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
