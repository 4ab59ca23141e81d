/*
 * Keeps the drawing state of a metafile being played and turns logical coordinates into picture
 * pixels. Objects are stored in a numbered table and copied into the current state when selected,
 * and saving or restoring moves that whole state on and off a stack. The mapping is computed anew
 * from the current state on each request, so a changed origin, extent or world transform needs no
 * further step. Memory held by objects and saved states goes into one running total, which ends
 * the play when it grows too large. Requests with a bad index, mode or extent leave the state as
 * it was.
 */
#include "picture/MetafileDevice.h"

#include "picture/MetafileBounds.h"
#include "picture/MetafileBudget.h"
#include "picture/MetafileRegion.h"

#include <algorithm>
#include <bit>
#include <cmath>

// The device context's state: mapping, the object table and the saved states.

MetafileDevice::MetafileDevice(QImage &picture, const QTransform &deviceToPicture, QPointF devicePerMm,
                               MetafileBudget &budget)
    : m_picture(picture), m_budget(budget), m_painter(&picture), m_deviceToPicture(deviceToPicture),
      m_devicePerMm(devicePerMm)
{
    // The setting in force between drawings; AntialiasingScope changes it for a while and puts it
    // back.
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setRenderHint(QPainter::TextAntialiasing);
}

MetafileDevice::~MetafileDevice()
{
    // The picture is the caller's and has to outlive the device, since the painter works on it
    // until here.
    m_painter.end();
}

// Red sits in the lowest byte and the top byte is ignored: 0x00FF8040 gives red 64, green 128,
// blue 255.
QColor MetafileDevice::colorRef(quint32 value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

double MetafileDevice::clampCoordinate(double v)
{
    // std::clamp would hand a NaN through, so this test comes first; infinities become 0 too, not
    // the limit.
    if (!std::isfinite(v))
        return 0;
    return std::clamp(v, -coordinateLimit, coordinateLimit);
}

// ---------------------------------------------------------------- mapping

QTransform MetafileDevice::logicalToPicture() const
{
    // Modes not named in the switch, MM_TEXT among them, keep a scale of 1 and ignore the extents,
    // though the origins still apply.
    const GdiState &s = m_state;
    double sx = 1, sy = 1;
    double mm = 0;
    switch (s.mapMode) {
    case gdi::MM_LOMETRIC: mm = 0.1; break;
    case gdi::MM_HIMETRIC: mm = 0.01; break;
    case gdi::MM_LOENGLISH: mm = 0.254; break;
    case gdi::MM_HIENGLISH: mm = 0.0254; break;
    case gdi::MM_TWIPS: mm = 25.4 / 1440; break;
    case gdi::MM_ISOTROPIC:
    case gdi::MM_ANISOTROPIC:
        sx = s.viewportExt.x() / s.windowExt.x();
        sy = s.viewportExt.y() / s.windowExt.y();
        if (s.mapMode == gdi::MM_ISOTROPIC) {
            // GDI shrinks the larger viewport extent so both axes scale alike.
            const double m = std::min(std::abs(sx), std::abs(sy));
            // The sign is kept apart from the size so a flipped axis stays flipped: 2 and -0.5
            // become 0.5 and -0.5.
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    default: break;
    }
    if (mm > 0) {
        sx = m_devicePerMm.x() * mm;
        sy = -m_devicePerMm.y() * mm;   // metric modes have y growing upwards
    }
    // Both axes fall back together, so one bad quotient cannot leave a picture scaled along the
    // other axis only.
    if (!std::isfinite(sx) || !std::isfinite(sy)) {
        sx = 1;
        sy = 1;
    }
    // QTransform products apply the left factor first. With window origin 100, scale 0.5 and
    // viewport origin 20, a logical x of 300 becomes (300 - 100) * 0.5 + 20 = 120 device units.
    const QTransform page = QTransform::fromTranslate(-s.windowOrg.x(), -s.windowOrg.y())
        * QTransform::fromScale(sx, sy)
        * QTransform::fromTranslate(s.viewportOrg.x(), s.viewportOrg.y());
    return s.world * page * m_deviceToPicture;
}

QPointF MetafileDevice::toPicture(QPointF logical) const
{
    return toPicture(logicalToPicture(), logical);
}

QPointF MetafileDevice::toPicture(const QTransform &logicalToPicture, QPointF logical)
{
    const QPointF p = logicalToPicture.map(logical);
    return {clampCoordinate(p.x()), clampCoordinate(p.y())};
}

void MetafileDevice::setMapMode(int mode)
{
    if (mode >= gdi::MM_TEXT && mode <= gdi::MM_ANISOTROPIC)
        m_state.mapMode = mode;
}

void MetafileDevice::setWindowExt(QPointF ext)
{
    // The window extent is a divisor in logicalToPicture(), so a pair with a zero in it is refused
    // whole and the former pair stays.
    if (ext.x() != 0 && ext.y() != 0)
        m_state.windowExt = ext;
}

void MetafileDevice::setViewportExt(QPointF ext)
{
    if (ext.x() != 0 && ext.y() != 0)
        m_state.viewportExt = ext;
}

void MetafileDevice::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
    // An extent of 1000 scaled by 3/4 becomes 750. A zero numerator gets past this test but yields
    // a zero extent, which setWindowExt() then refuses.
    if (xDenom != 0 && yDenom != 0)
        setWindowExt({m_state.windowExt.x() * xNum / xDenom, m_state.windowExt.y() * yNum / yDenom});
}

void MetafileDevice::scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom != 0 && yDenom != 0)
        setViewportExt({m_state.viewportExt.x() * xNum / xDenom, m_state.viewportExt.y() * yNum / yDenom});
}

void MetafileDevice::setWorldTransform(const QTransform &t)
{
    // A product from modifyWorldTransform() that overflows is dropped here as well, leaving the
    // former transform in place.
    if (std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22())
        && std::isfinite(t.dx()) && std::isfinite(t.dy()))
        m_state.world = t;
}

void MetafileDevice::modifyWorldTransform(const QTransform &t, int mode)
{
    switch (mode) {
    case gdi::MWT_IDENTITY: m_state.world = QTransform(); break;
    case gdi::MWT_LEFTMULTIPLY: setWorldTransform(t * m_state.world); break;  // the new transform acts first
    case gdi::MWT_RIGHTMULTIPLY: setWorldTransform(m_state.world * t); break;
    case gdi::MWT_SET: setWorldTransform(t); break;
    default: break;
    }
}

// ---------------------------------------------------------------- objects

qint64 MetafileDevice::objectBytes(const GdiObject &object)
{
    qint64 bytes = sizeof(GdiObject);
    if (const auto *brush = std::get_if<GdiBrush>(&object))
        bytes += brush->pattern.sizeInBytes();
    else if (const auto *region = std::get_if<GdiRegion>(&object))
        bytes += regionBytes(region->region);
    else if (const auto *font = std::get_if<GdiFont>(&object))
        bytes += 2 * font->face.size();
    // The face is UTF-16, hence two bytes for each of its units above.
    return bytes;
}

// Memory the device keeps beside the picture; too much stops the playing.
void MetafileDevice::holdBytes(qint64 bytes)
{
    m_heldBytes += bytes;
    // Only an addition can throw, so giving memory back is possible at any total.
    if (bytes > 0 && m_heldBytes > maxHeldBytes)
        throw MetafileBudgetExceeded{};
}

// Keeps two levels of bits in step: one per slot, and one per 64-slot word that is full. Index 130
// is bit 2 of word 2, whose full bit is bit 2 of m_fullWords[0]. The arrays cover indexes up to
// 65535 and are not checked here.
void MetafileDevice::markObject(std::size_t index, bool used)
{
    const std::size_t word = index / 64;
    const quint64 bit = quint64(1) << (index % 64);
    if (used)
        m_usedSlots[word] |= bit;
    else
        m_usedSlots[word] &= ~bit;
    const quint64 fullBit = quint64(1) << (word % 64);
    if (m_usedSlots[word] == ~quint64(0))
        m_fullWords[word / 64] |= fullBit;
    else
        m_fullWords[word / 64] &= ~fullBit;
}

bool MetafileDevice::setObject(quint32 index, GdiObject object)
{
    if (index >= maxObjects)
        return false;
    if (auto *brush = std::get_if<GdiBrush>(&object)) {
        const QImage &pattern = brush->pattern;
        // Decoding cost what the bitmap declared; only a tile of it is kept.
        m_budget.spend(qint64(pattern.width()) * pattern.height());
        // A 300 by 100 pattern is charged 30000 units but kept as 256 by 100.
        if (pattern.width() > maxPatternSide || pattern.height() > maxPatternSide)
            brush->pattern = pattern.copy(0, 0, std::min(pattern.width(), maxPatternSide),
                                          std::min(pattern.height(), maxPatternSide));
    }
    if (index >= m_objects.size())
        m_objects.resize(index + 1);
    // Replacing an object counts the difference between new and old, so this must run before the
    // old one is overwritten.
    holdBytes(objectBytes(object) - objectBytes(m_objects[index]));
    m_objects[index] = std::move(object);
    // Storing an empty object marks the slot as free.
    markObject(index, !std::holds_alternative<std::monostate>(m_objects[index]));
    return true;
}

int MetafileDevice::firstFreeObject() const
{
    for (std::size_t i = 0; i < m_fullWords.size(); ++i) {
        if (m_fullWords[i] == ~quint64(0))
            continue;
        // With slots 0 to 69 in use, word 0 is full, so one trailing one leads to word 1; its six
        // trailing ones give slot 64 + 6 = 70.
        const std::size_t word = 64 * i + std::size_t(std::countr_one(m_fullWords[i]));
        const std::size_t slot = 64 * word + std::size_t(std::countr_one(m_usedSlots[word]));
        // The bits cover 65536 slots but the table takes one fewer, so a full table arrives here
        // with slot 65535 and gives -1.
        return slot < maxObjects ? int(slot) : -1;
    }
    return -1;
}

const GdiObject *MetafileDevice::object(quint32 index) const
{
    // An empty slot gives a pointer to an empty variant, not null. The pointer holds only until
    // setObject() grows the table, which may move the objects.
    return index < m_objects.size() ? &m_objects[index] : nullptr;
}

void MetafileDevice::selectObject(quint32 index)
{
    const GdiObject *o = object(index);
    if (!o)
        return;
    // The state takes a copy, so deleting or replacing the table's object later does not change
    // what is selected. Empty slots and palettes match no branch.
    if (const auto *pen = std::get_if<GdiPen>(o))
        m_state.pen = *pen;
    else if (const auto *brush = std::get_if<GdiBrush>(o))
        m_state.brush = *brush;
    else if (const auto *font = std::get_if<GdiFont>(o))
        m_state.font = *font;
    else if (const auto *region = std::get_if<GdiRegion>(o))
        setClip(region->region);
}

void MetafileDevice::selectStockObject(quint32 stock)
{
    // The brushes from white to black in steps of a quarter.
    static const int grey[] = {255, 192, 128, 64, 0};
    // The stock number is itself the index into the greys, so 1 gives 192.
    if (stock <= gdi::BLACK_BRUSH) {
        m_state.brush = GdiBrush{gdi::BS_SOLID, QColor(grey[stock], grey[stock], grey[stock]), 0, {}};
    } else if (stock == gdi::NULL_BRUSH) {
        m_state.brush = GdiBrush{gdi::BS_NULL, Qt::white, 0, {}};
    } else if (stock == gdi::WHITE_PEN || stock == gdi::BLACK_PEN) {
        m_state.pen = GdiPen{gdi::PS_SOLID, 0, stock == gdi::WHITE_PEN ? Qt::white : Qt::black, true, {}};
    } else if (stock == gdi::NULL_PEN) {
        // Stock pens have width 0 and are cosmetic, so no mapping widens them.
        m_state.pen = GdiPen{gdi::PS_NULL, 0, Qt::black, true, {}};
    } else if (stock >= gdi::OEM_FIXED_FONT && stock <= gdi::DEFAULT_GUI_FONT && stock != gdi::DEFAULT_PALETTE) {
        // The palette's number lies within the range of the fonts and has to be left out.
        GdiFont font;
        const bool fixed = stock == gdi::OEM_FIXED_FONT || stock == gdi::ANSI_FIXED_FONT || stock == gdi::SYSTEM_FIXED_FONT;
        font.face = fixed ? QStringLiteral("Courier New") : QStringLiteral("Arial");
        m_state.font = font;
    } else if (stock == gdi::DC_BRUSH) {
        m_state.brush = GdiBrush{gdi::BS_SOLID, Qt::white, 0, {}};
    } else if (stock == gdi::DC_PEN) {
        m_state.pen = GdiPen{gdi::PS_SOLID, 0, Qt::black, true, {}};
    }
}

void MetafileDevice::deleteObject(quint32 index)
{
    if (index < m_objects.size()) {
        holdBytes(-objectBytes(m_objects[index]));
        // The slot is emptied but the table keeps its length, so other indexes stay valid.
        m_objects[index] = std::monostate();
        markObject(index, false);
    }
}

// ---------------------------------------------------------------- DC stack

void MetafileDevice::saveDC()
{
    // A save beyond the limit is ignored, so a later restore by -1 returns to the last state that
    // was kept.
    if (m_saved.size() >= maxSavedStates)
        return;
    // A clip region that an earlier saved state already holds is shared, not counted again.
    qint64 bytes = 0;
    // Ids tell regions apart without comparing rectangles. An offset keeps the id, so a clip that
    // was only moved since the last save adds nothing for its region.
    if (m_state.clip && (m_saved.empty() || !m_saved.back().clip || m_saved.back().clip->id != m_state.clip->id))
        bytes = regionBytes(m_state.clip->region);
    holdBytes(bytes + qint64(sizeof(GdiState)));
    m_saved.push_back(m_state);
    // Remembered per level because restoreDC() must give back exactly what was counted, which
    // depended on the state saved before.
    m_savedBytes.push_back(bytes + qint64(sizeof(GdiState)));
}

void MetafileDevice::restoreDC(int which)
{
    // Negative: that many levels back; positive: the absolute level (1 = first save).
    std::size_t keep;
    if (which < 0) {
        // Widened before negating, since the lowest int has no positive counterpart. With three
        // saves, -1 keeps two levels and restores the third.
        if (std::size_t(-qint64(which)) > m_saved.size())
            return;
        keep = m_saved.size() - std::size_t(-qint64(which));
    } else {
        if (which == 0 || std::size_t(which) > m_saved.size())
            return;
        // The restored level goes too: with three saves, 1 restores the first and leaves the stack
        // empty.
        keep = std::size_t(which) - 1;
    }
    // Copied out before the resize below destroys it.
    m_state = m_saved[keep];
    m_saved.resize(keep);
    // m_savedBytes still has its old length here, which is how the dropped levels are found; it is
    // cut only afterwards.
    for (std::size_t i = keep; i < m_savedBytes.size(); ++i)
        holdBytes(-m_savedBytes[i]);
    m_savedBytes.resize(keep);
    // The clip was replaced without setClip(), so the count moves here; otherwise applyClip()
    // would take the painter's old clip for the current one.
    ++m_clipGeneration;
}
