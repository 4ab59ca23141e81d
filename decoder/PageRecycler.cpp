#include "decoder/PageRecycler.h"

#include <algorithm>
#include <sys/mman.h>

namespace decoder {

void PageRecycler::copied(int rows)
{
    m_copiedRows = std::max(m_copiedRows, rows);
}

void PageRecycler::decoded(const QImage &picture, int rows)
{
    if (!m_base) {
        if (m_failed || quintptr(picture.constBits()) % PageBytes != 0)
            return;
        m_base = const_cast<uchar *>(picture.constBits());
        m_rowBytes = picture.bytesPerLine();
        m_pages = picture.sizeInBytes() / PageBytes;
    }
    // Rows copied are rows written: the program copies only rows told finished.
    const qsizetype copiedPages = qsizetype(std::min(m_copiedRows, rows)) * m_rowBytes / PageBytes;
    // The page the next row starts in may hold rows already; those after it do not.
    const qsizetype writing = qsizetype(rows) * m_rowBytes / PageBytes;
    m_placed = std::max(m_placed, writing);
    while (m_free < copiedPages && m_placed + 1 < m_pages && m_placed < writing + PagesAhead) {
        if (::mremap(m_base + m_free * PageBytes, size_t(PageBytes), size_t(PageBytes), MREMAP_MAYMOVE | MREMAP_FIXED,
                     m_base + (m_placed + 1) * PageBytes)
            == MAP_FAILED) {
            m_failed = true;
            m_base = nullptr;
            return;
        }
        ++m_free;
        ++m_placed;
    }
}

} // namespace decoder
