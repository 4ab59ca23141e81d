#pragma once

#include <QImage>
#include <QtGlobal>

namespace decoder {

// Moves the pages behind rows the program has copied to where rows still to
// come will be written, so those are written to memory already in place (and
// likely still in the cache the program copies from) rather than to fresh
// pages, each of which the kernel clears first. Only whole huge pages of a
// picture on its own aligned buffer (see allocatePicture) move, never the
// first, where an allocator may write when the buffer is freed; their old
// places are left unmapped, for nothing reads rows told finished again.
class PageRecycler
{
public:
    static constexpr qsizetype PageBytes = qsizetype(2) << 20;
    // Pages of copied rows put ahead of the decode, beyond the page it writes.
    static constexpr qsizetype PagesAhead = 2;

    // The program has copied the first `rows` rows.
    void copied(int rows);
    // The first `rows` rows of picture are written; the next row follows them.
    void decoded(const QImage &picture, int rows);
    // Pages moved so far.
    qsizetype moved() const { return m_free - 1; }

private:
    uchar *m_base = nullptr;
    bool m_failed = false;
    qsizetype m_rowBytes = 0;
    qsizetype m_pages = 0;
    int m_copiedRows = 0;
    qsizetype m_free = 1;   // the first page not moved yet
    qsizetype m_placed = 0; // the last page the decode has reached or that was moved ahead of it
};

} // namespace decoder
