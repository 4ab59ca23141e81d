#pragma once

// What the WMF and EMF players share: the record loop with its table of
// handlers, and the readings of structures both formats store alike.
#include "picture/MetafileDevice.h"
#include "picture/LittleEndianReader.h"

#include <array>
#include <cstddef>
#include <optional>

// A brush style the device does not draw (indexed, or a pattern given where a
// plain brush is meant) becomes a solid brush of the brush's colour.
quint32 normalizedBrushStyle(quint32 style);

// Pattern brushes take this colour where a plain colour is wanted (and where
// their bitmap cannot be drawn).
inline QColor patternBrushGrey() { return QColor(128, 128, 128); }

// A pattern brush of a device-independent bitmap; a null one fills mid grey.
GdiBrush dibPatternBrush(const QImage &pattern);

// The source rectangle of a blit from a DIB with this BITMAPINFO header: a
// bottom-up DIB counts the source y from its last row.
QRectF dibSourceRect(QByteArrayView info, const QImage &image, QRectF src);

// A LOGFONT at offset whose numeric fields take fieldBytes each (2 in WMF,
// 4 in EMF); the face name is 32 characters of 8 bits in WMF, of 16 in EMF.
GdiFont readLogFont(const LittleEndianReader &r, qint64 offset, int fieldBytes);

// One row of a player's record table: the record, the fewest bytes its
// handler reads (a shorter record is skipped), and the handler.
template <typename Player>
struct RecordRow
{
    using Handler = void (*)(Player &, const LittleEndianReader &, quint32 record);
    quint32 record = 0;
    qint64 minimum = 0;
    Handler handle = nullptr;
};

// The rows spread over Slots slots by record number modulo Slots, so a
// record's handler is found in one step. Two rows may not share a slot.
template <typename Player, std::size_t Slots>
class RecordTable
{
public:
    template <std::size_t N>
    constexpr explicit RecordTable(const std::array<RecordRow<Player>, N> &rows)
    {
        for (const RecordRow<Player> &row : rows) {
            RecordRow<Player> &slot = m_slots[row.record % Slots];
            if (slot.handle)
                throw "two records share a slot";    // stops the compilation of a constant table
            slot = row;
        }
    }

    // The row of a record, or null for one the player skips.
    const RecordRow<Player> *find(quint32 record) const
    {
        const RecordRow<Player> &slot = m_slots[record % Slots];
        return slot.handle && slot.record == record ? &slot : nullptr;
    }

private:
    std::array<RecordRow<Player>, Slots> m_slots{};
};

// A record's number and its size in bytes, or nothing where the records end.
struct RecordHeader
{
    quint32 record;
    qint64 size;
};

// Plays the records one after another: while a header of headerBytes fits,
// recordAt says what the record at pos is (or that the picture ends there); a
// record the player's table names and that holds its minimum goes to its
// handler.
template <typename Player>
void playRecords(QByteArrayView data, MetafileDevice &device, qint64 headerBytes,
                 std::optional<RecordHeader> (*recordAt)(const LittleEndianReader &all, qint64 pos))
{
    Player player(device);
    const auto &table = Player::records();
    const LittleEndianReader all(data);
    qint64 pos = 0;
    while (all.has(pos, headerBytes)) {
        const std::optional<RecordHeader> header = recordAt(all, pos);
        if (!header)
            break;
        const LittleEndianReader record(data.sliced(pos, header->size));
        const RecordRow<Player> *row = table.find(header->record);
        if (row && record.size() >= row->minimum)
            row->handle(player, record, header->record);
        pos += header->size;
    }
}
