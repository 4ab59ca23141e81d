#pragma once

#include <QByteArrayView>
#include <QtEndian>

#include <cstring>

// Little-endian view of a file's bytes, a header or a record. A read outside
// the view yields 0 instead of touching memory, so a caller that forgot a
// length check reads nonsense instead of crashing; callers still check
// counts before loops. Everything is inline, so reads in a loop cost no call.
class LittleEndianReader
{
public:
    explicit LittleEndianReader(QByteArrayView data) : m_data(data) {}

    qsizetype size() const { return m_data.size(); }
    QByteArrayView data() const { return m_data; }

    // True when [offset, offset + count) lies inside the view; safe against overflow.
    bool has(qint64 offset, qint64 count) const
    {
        return offset >= 0 && count >= 0 && offset <= m_data.size() && count <= m_data.size() - offset;
    }

    quint8 u8(qint64 offset) const { return has(offset, 1) ? quint8(m_data[offset]) : 0; }
    quint16 u16(qint64 offset) const { return has(offset, 2) ? qFromLittleEndian<quint16>(m_data.data() + offset) : 0; }
    qint16 i16(qint64 offset) const { return qint16(u16(offset)); }
    quint32 u32(qint64 offset) const { return has(offset, 4) ? qFromLittleEndian<quint32>(m_data.data() + offset) : 0; }
    qint32 i32(qint64 offset) const { return qint32(u32(offset)); }
    float f32(qint64 offset) const
    {
        const quint32 bits = u32(offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Empty when out of range.
    QByteArrayView bytes(qint64 offset, qint64 count) const
    {
        return has(offset, count) ? m_data.sliced(offset, count) : QByteArrayView();
    }

private:
    QByteArrayView m_data;
};
