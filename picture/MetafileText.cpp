#include "picture/MetafileDevice.h"

#include "picture/MetafileBounds.h"
#include "picture/MetafileBudget.h"
#include "picture/SymbolFonts.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

// Text: fonts, their substitutes, and 8-bit text in its code page.

namespace {

QString mapFace(const QString &face)
{
    const QString f = face.trimmed().toLower();
    static const char *const mono[] = {"courier", "mono", "consolas", "lucida console", "fixedsys", "terminal"};
    static const char *const serif[] = {"times", "roman", "serif", "georgia", "cambria", "garamond", "antiqua", "bookman", "palatino", "century"};
    for (const char *name : mono)
        if (f.contains(QLatin1String(name)))
            return QStringLiteral("Liberation Mono");
    if (f.contains(QLatin1String("sans")))
        return QStringLiteral("Liberation Sans");
    for (const char *name : serif)
        if (f.contains(QLatin1String(name)))
            return QStringLiteral("Liberation Serif");
    // Symbol faces get the font with the widest coverage; anything else
    // unknown falls back to Arial's substitute, as Windows falls back to Arial.
    if (symbolFontOf(face) != SymbolFont::None)
        return QStringLiteral("DejaVu Sans");
    if (f.contains(QLatin1String("symbol")) || f.contains(QLatin1String("wingdings")) || f.contains(QLatin1String("webdings")))
        return QStringLiteral("DejaVu Sans");
    return QStringLiteral("Liberation Sans");
}

// A width in LOGFONT is relative to the font's average character width as
// the original fonts declare it: lower-case letters and the space weighted by
// their frequency in English. The substitutes share the advances but declare
// another average, so it is measured here the original way.
double averageCharWidth(const QFont &font)
{
    static const int weights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                    56, 17, 4, 49, 56, 71, 31, 10, 18, 3, 18, 2, 166};
    const QFontMetricsF metrics(font);
    double sum = 0;
    for (int i = 0; i < 26; ++i)
        sum += weights[i] * metrics.horizontalAdvance(QChar(u'a' + i));
    sum += weights[26] * metrics.horizontalAdvance(QChar(u' '));
    return sum / 1000;
}

} // namespace

QFont MetafileDevice::makeFont(double pixelHeight, double xScale) const
{
    const GdiFont &f = m_state.font;
    QFont font;
    font.setFamilies({mapFace(f.face), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Symbola")});
    font.setStyleStrategy(QFont::PreferOutline);
    font.setWeight(QFont::Weight(std::clamp(f.weight == 0 ? 400 : f.weight, 1, 1000)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    font.setPixelSize(std::max(1, qRound(pixelHeight)));
    if (f.height > 0) {
        // A positive height is the cell (ascent + descent); scale the em down to fit it.
        const double cell = QFontMetricsF(font).height();
        if (cell > 0)
            font.setPixelSize(std::max(1, qRound(pixelHeight * pixelHeight / cell)));
    }
    if (f.width > 0) {
        const double average = averageCharWidth(font);
        const double wanted = f.width * xScale;
        // Clamped as a double: a width near 2^31 does not fit an int once scaled.
        const double percent = average > 0 ? wanted / average * 100 : 100;
        const int stretch = std::isfinite(percent) ? int(std::lround(std::clamp(percent, 1.0, 4000.0))) : 100;
        if (std::abs(stretch - 100) > 2)
            font.setStretch(stretch);
    }
    return font;
}

// Text laid out in picture pixels around its reference point, unrotated.
struct MetafileDevice::TextRun
{
    QString text;
    QFont font;
    bool glyphs = false;            // the units are glyph numbers of rawFont
    QRawFont rawFont;
    QVector<quint32> glyphIndexes;
    QVector<double> advances;       // one per UTF-16 unit
    bool ownAdvances = false;       // the font's own, no extra spacing: drawn as one string
    double width = 0;               // all advances together
    QPointF start;                  // the first unit's point on the baseline
    double ascent = 0, descent = 0;
};

void MetafileDevice::text(QPointF reference, const QString &codes, const QVector<double> &codeDx, quint32 options,
                          const std::optional<QRectF> &rect)
{
    if (m_inPath)
        return;
    // A symbol font's codes become the symbols they stand for (glyph numbers stay as they are).
    QVector<double> dx = codeDx;
    const QString text = (options & gdi::ETO_GLYPH_INDEX) ? codes
                                                         : symbolFontText(codes, symbolFontOf(m_state.font.face), &dx);
    const QTransform t = logicalToPicture();
    const bool updateCp = m_state.textAlign & gdi::TA_UPDATECP;
    const QPointF origin = toPicture(updateCp ? m_state.position : reference);

    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const bool opaqueBox = rect && (options & gdi::ETO_OPAQUE);
    if (opaqueBox)
        fillTextBox(*rect);
    const std::optional<TextRun> run = layOutText(text, dx, options & gdi::ETO_GLYPH_INDEX, t);
    if (!run)
        return;
    drawTextRun(*run, origin, rect && (options & gdi::ETO_CLIPPED) ? rect : std::nullopt, opaqueBox);

    if (updateCp && (m_state.textAlign & gdi::TA_HORZ_MASK) == 0) {
        // Left-aligned text moves the current position past its end.
        bool invertible = false;
        const QTransform inverse = t.inverted(&invertible);
        if (invertible)
            m_state.position = inverse.map(origin + QPointF(run->width, 0));
    }
}

// ETO_OPAQUE: the rectangle in the background colour, under the text.
void MetafileDevice::fillTextBox(const QRectF &logical)
{
    const QPainterPath box = pictureRect(logical);
    spendPixels(box.controlPointRect());
    clipped(box.controlPointRect(), [&] { m_painter.fillPath(box, m_state.bkColor); });
}

// Nothing for text of no units or too small a font to show; the work of its
// glyphs is spent here.
std::optional<MetafileDevice::TextRun> MetafileDevice::layOutText(const QString &text, const QVector<double> &dx,
                                                                  bool glyphs, const QTransform &logicalToPicture)
{
    const QTransform &t = logicalToPicture;
    const double yScale = std::hypot(t.m21(), t.m22());
    const double xScale = std::hypot(t.m11(), t.m12());
    double pixels = m_state.font.height == 0 ? 16 : std::abs(double(m_state.font.height)) * yScale;
    if (!std::isfinite(pixels) || pixels < 0.5 || text.isEmpty())
        return std::nullopt;
    pixels = std::min(pixels, maxFontPixels);
    // Each glyph costs the pixels it may cover and its outline's length.
    const double glyphCost
        = glyphPixelWork * std::min(pixels * pixels, double(m_picture.width()) * m_picture.height()) + 4 * pixels;
    m_budget.spend(qint64(double(text.size()) * (glyphCost + 64)));
    m_drew = true;

    TextRun run;
    run.text = text;
    run.font = makeFont(pixels, xScale);
    run.glyphs = glyphs;
    const QFontMetricsF metrics(run.font);
    // ETO_GLYPH_INDEX: the units are glyph numbers of the font, not characters.
    // The substitute fonts keep the originals' glyph order for the common
    // glyphs, so the numbers are drawn as glyphs of the substitute.
    QVector<QPointF> glyphAdvances;
    if (glyphs) {
        run.rawFont = QRawFont::fromFont(run.font);
        if (!run.rawFont.isValid())
            return std::nullopt;
        run.glyphIndexes.reserve(text.size());
        for (QChar c : text)
            run.glyphIndexes.append(c.unicode());
        glyphAdvances = run.rawFont.advancesForGlyphIndexes(run.glyphIndexes);
    }

    // Advances in picture pixels, one per UTF-16 unit.
    const double extra = m_state.charExtra * xScale;
    run.ownAdvances = dx.isEmpty() && extra == 0;
    run.advances.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        double &advance = run.advances[i];
        if (i < dx.size()) {
            advance = dx[i] * xScale;
        } else if (glyphs) {
            advance = (i < glyphAdvances.size() ? glyphAdvances[i].x() : 0) + extra;
        } else if (text[i].isLowSurrogate()) {
            advance = 0;
        } else {
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
            advance = metrics.horizontalAdvance(text.mid(i, pair ? 2 : 1)) + extra;
        }
        if (!std::isfinite(advance))
            advance = 0;
        advance = std::clamp(advance, -coordinateLimit, coordinateLimit);
        run.width += advance;
    }

    run.ascent = metrics.ascent();
    run.descent = metrics.descent();
    switch (m_state.textAlign & gdi::TA_HORZ_MASK) {
    case gdi::TA_CENTER: run.start.setX(-run.width / 2); break;
    case gdi::TA_RIGHT: run.start.setX(-run.width); break;
    default: break;
    }
    switch (m_state.textAlign & gdi::TA_VERT_MASK) {
    case gdi::TA_BASELINE: break;
    case gdi::TA_BOTTOM: run.start.setY(-run.descent); break;
    default: run.start.setY(run.ascent); break;
    }
    return run;
}

// The run at origin, turned by the font's escapement, through the clip and
// clipRect (picture pixels) when there is one; its cell in the background
// colour under an opaque background mode unless an opaque box lies under it.
void MetafileDevice::drawTextRun(const TextRun &run, QPointF origin, const std::optional<QRectF> &clipRect,
                                 bool opaqueBox)
{
    // Glyphs reach beyond their advances; only a clipping rectangle bounds them.
    const QPainterPath clipBox = clipRect ? pictureRect(*clipRect) : QPainterPath();
    clipped(clipBox.controlPointRect(), [&] {
        m_painter.save();
        if (clipRect)
            m_painter.setClipPath(clipBox, m_state.clip ? Qt::IntersectClip : Qt::ReplaceClip);
        m_painter.translate(origin);
        const double angle = m_state.font.escapement / 10.0;
        if (angle != 0 && std::isfinite(angle))
            m_painter.rotate(-angle);
        if (m_state.bkMode == gdi::OPAQUE && !opaqueBox)
            m_painter.fillRect(QRectF(run.start.x(), run.start.y() - run.ascent, run.width, run.ascent + run.descent),
                               m_state.bkColor);
        m_painter.setFont(run.font);
        m_painter.setPen(m_state.textColor);
        drawTextUnits(run);
        m_painter.restore();
    });
}

// The units at their advances: glyphs as one run, characters as one string
// when the font spaces them, else one by one (a surrogate pair as one).
void MetafileDevice::drawTextUnits(const TextRun &run)
{
    const QString &text = run.text;
    if (run.glyphs) {
        QVector<QPointF> positions(text.size());
        double pos = run.start.x();
        for (qsizetype i = 0; i < text.size(); ++i) {
            positions[i] = QPointF(pos, run.start.y());
            pos += run.advances[i];
        }
        QGlyphRun glyphRun;
        glyphRun.setRawFont(run.rawFont);
        glyphRun.setGlyphIndexes(run.glyphIndexes);
        glyphRun.setPositions(positions);
        m_painter.drawGlyphRun(QPointF(0, 0), glyphRun);
    } else if (run.ownAdvances) {
        m_painter.drawText(run.start, text);
    } else {
        double pos = run.start.x();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!text[i].isLowSurrogate()) {
                const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
                m_painter.drawText(QPointF(pos, run.start.y()), text.mid(i, pair ? 2 : 1));
            }
            pos += run.advances[i];
        }
    }
}

QString decodeAnsiText(QByteArrayView bytes, const GdiFont &font)
{
    // Windows-1252 differs from Latin-1 only in 0x80..0x9F.
    static const char16_t cp1252[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    static const char *const codecs[][2] = {
        {"\x80", "Shift_JIS"}, {"\x81", "windows-949"}, {"\x86", "GBK"}, {"\x88", "Big5"}, {"\xA1", "windows-1253"},
        {"\xA2", "windows-1254"}, {"\xB1", "windows-1255"}, {"\xB2", "windows-1256"}, {"\xBA", "windows-1257"},
        {"\xCC", "windows-1251"}, {"\xDE", "windows-874"}, {"\xEE", "windows-1250"}};
    // Symbol fonts keep their codes whatever the charset says; the device maps them.
    if (symbolFontOf(font.face) != SymbolFont::None)
        return QString::fromLatin1(bytes);
    for (const auto &codec : codecs) {
        if (quint8(codec[0][0]) == font.charset) {
            QStringDecoder decoder(codec[1]);
            if (decoder.isValid())
                return decoder.decode(bytes);
        }
    }
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const quint8 b = quint8(c);
        if (b >= 0x80 && b < 0xA0)
            out.append(QChar(cp1252[b - 0x80]));
        else
            out.append(QChar(b));
    }
    return out;
}
