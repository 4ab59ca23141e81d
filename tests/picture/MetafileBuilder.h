#pragma once

#include "picture/GdiRecords.h"

#include <QByteArray>
#include <QtEndian>

#include <cstring>
#include <initializer_list>

// Tiny little-endian writer for metafiles built inside the tests.
class Bytes
{
public:
    Bytes &u8(quint8 v) { m_data.append(char(v)); return *this; }
    Bytes &u16(quint16 v) { char b[2]; qToLittleEndian(v, b); m_data.append(b, 2); return *this; }
    Bytes &i16(qint16 v) { return u16(quint16(v)); }
    Bytes &u32(quint32 v) { char b[4]; qToLittleEndian(v, b); m_data.append(b, 4); return *this; }
    Bytes &i32(qint32 v) { return u32(quint32(v)); }
    Bytes &f32(float v) { quint32 b; std::memcpy(&b, &v, 4); return u32(b); }
    Bytes &raw(const QByteArray &b) { m_data.append(b); return *this; }
    Bytes &pad(int to) { while (m_data.size() % to) m_data.append('\0'); return *this; }
    QByteArray data() const { return m_data; }
    qsizetype size() const { return m_data.size(); }

private:
    QByteArray m_data;
};

// An EMF record: type, size, then 32-bit values.
inline QByteArray emr(quint32 type, std::initializer_list<qint32> values)
{
    Bytes b;
    b.u32(type).u32(quint32(8 + 4 * values.size()));
    for (qint32 v : values)
        b.i32(v);
    return b.data();
}

// An EMF record with a prepared body.
inline QByteArray emrRaw(quint32 type, const QByteArray &body)
{
    return Bytes().u32(type).u32(quint32(8 + body.size())).raw(body).data();
}

// An enhanced metafile around records. The reference device is 96 dpi
// (960 pixels on 254 mm), so with a frame of 0..2540 per 96 pixels one device
// unit is one picture pixel.
inline QByteArray emfFile(const QByteArray &records, qint32 frameRight = 2540, qint32 frameBottom = 2540,
                          qint32 frameLeft = 0, qint32 frameTop = 0, quint32 headerSize = 88)
{
    Bytes h;
    h.u32(1).u32(headerSize);
    h.i32(0).i32(0).i32(95).i32(95);                                   // bounds, device units
    h.i32(frameLeft).i32(frameTop).i32(frameRight).i32(frameBottom);   // frame, 0.01 mm
    h.u32(0x464D4520).u32(0x10000);
    const QByteArray eof = emr(gdi::EMR_EOF, {0, 16, 20});
    h.u32(quint32(headerSize + records.size() + eof.size())).u32(3);
    h.u16(16).u16(0).u32(0).u32(0).u32(0);
    h.i32(960).i32(960).i32(254).i32(254);
    while (h.size() < qsizetype(headerSize))
        h.u8(0);
    return h.raw(records).raw(eof).data();
}

// A WMF record: size in words, function, then 16-bit parameters as stored.
inline QByteArray wmr(quint16 function, std::initializer_list<qint16> params)
{
    Bytes b;
    b.u32(quint32(3 + params.size())).u16(function);
    for (qint16 p : params)
        b.i16(p);
    return b.data();
}

inline QByteArray wmrRaw(quint16 function, const QByteArray &params)
{
    return Bytes().u32(quint32(3 + params.size() / 2)).u16(function).raw(params).data();
}

// The 22-byte placeable header with its checksum.
inline QByteArray placeableHeader(qint16 left, qint16 top, qint16 right, qint16 bottom, quint16 inch)
{
    Bytes h;
    h.u32(0x9AC6CDD7).u16(0).i16(left).i16(top).i16(right).i16(bottom).u16(inch).u32(0);
    const QByteArray d = h.data();
    quint16 sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= qFromLittleEndian<quint16>(d.constData() + 2 * i);
    return h.u16(sum).data();
}

inline QByteArray metaHeader(quint32 sizeWords, quint16 type = 1, quint16 headerWords = 9)
{
    return Bytes().u16(type).u16(headerWords).u16(0x300).u32(sizeWords).u16(16).u32(64).u16(0).data();
}

// A placeable Windows metafile around records; bbox in units of 1/inch.
inline QByteArray wmfFile(const QByteArray &records, qint16 right = 96, qint16 bottom = 96, quint16 inch = 96,
                          qint16 left = 0, qint16 top = 0)
{
    const QByteArray eof = wmr(gdi::META_EOF, {});
    return placeableHeader(left, top, right, bottom, inch)
        + metaHeader(quint32((18 + records.size() + eof.size()) / 2)) + records + eof;
}
