#include "controls/ZvThumbBitmap.h"

#include <QPalette>

#include "controls/PolygonRaster.h"
#include "controls/SurfacePixels.h"
#include "controls/ZvRangeSlider.h"

#include <algorithm>

namespace {

// Thumbs placed beyond this lie outside any surface; keeps rectangle maths in int.
constexpr qint64 FarAway = qint64(1) << 29;

} // namespace

// ---------------------------------------------------------------------------------------------
// Thumb outlines

TzvPointsArray TransformShape(const TzvPointsArray &shape, bool mirror, int turns, int scale)
{
    TzvPointsArray result = shape;
    if (mirror) {
        result.HotSpot.setX(-result.HotSpot.x());
        for (QPoint &p : result.Points)
            p.setX(-p.x());
        std::reverse(result.Points.begin(), result.Points.end());
    }

    // (s, c) are sine and cosine of the turn; with y downward, one turn is clockwise.
    const int q = ((turns % 4) + 4) % 4;
    static constexpr int S[4] = {0, -1, 0, 1};
    static constexpr int C[4] = {1, 0, -1, 0};
    const int s = S[q], c = C[q];
    auto rotate = [s, c](QPoint p) { return QPoint(c * p.x() + s * p.y(), c * p.y() - s * p.x()); };
    result.HotSpot = rotate(result.HotSpot);
    for (QPoint &p : result.Points)
        p = rotate(p);
    if (!result.Points.empty()) {
        int mx = result.Points.front().x(), my = result.Points.front().y();
        for (const QPoint &p : result.Points) {
            mx = std::min(mx, p.x());
            my = std::min(my, p.y());
        }
        // Only a negative minimum shifts: a positive margin stays.
        const QPoint shift(mx < 0 ? -mx : 0, my < 0 ? -my : 0);
        result.HotSpot += shift;
        for (QPoint &p : result.Points)
            p += shift;
    }

    result.HotSpot *= scale;
    for (QPoint &p : result.Points)
        p *= scale;
    return result;
}

QSize ShapeSize(const TzvPointsArray &outline)
{
    if (outline.Points.empty())
        return QSize(0, 0);
    int w = 0, h = 0;
    for (const QPoint &p : outline.Points) {
        w = std::max(w, p.x());
        h = std::max(h, p.y());
    }
    return QSize(w + 1, h + 1);
}

namespace {

// A thumb's picture at `scale`: a face-coloured outline, then the four rim passes.
QImage renderThumbPicture(const TzvPointsArray &outline, const QPalette &palette, int scale)
{
    const QSize size = ShapeSize(outline) * scale;
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(TzvThumbBitmap::Transparent);
    fillPolygon(picture, outline.Points, QPoint(0, 0), palette.color(QPalette::Button).rgb(), scale);

    // Each rim pass keeps the polygon pixels that its shifted copy does not cover: a band
    // one pixel wide on the edges facing away from the shift.
    struct Pass
    {
        int dx, dy;
        QRgb colour;
    };
    const QRgb light = palette.color(QPalette::Light).rgb();
    const QRgb dark = palette.color(QPalette::Dark).rgb();
    const Pass passes[4] = {{0, 1, light}, {1, 0, light}, {0, -1, dark}, {-1, 0, dark}};
    QImage scratch(size, QImage::Format_RGB32);
    for (const Pass &pass : passes) {
        scratch.fill(TzvThumbBitmap::Transparent);
        fillPolygon(scratch, outline.Points, QPoint(0, 0), pass.colour, scale);
        fillPolygon(scratch, outline.Points, QPoint(pass.dx, pass.dy), TzvThumbBitmap::Transparent, scale);
        drawTransparent(picture, QPoint(0, 0), scratch, TzvThumbBitmap::Transparent);
    }
    picture.setDevicePixelRatio(scale);
    return picture;
}

} // namespace

void RenderThumb(TzvThumbBitmap &thumb, const TzvPointsArray &outline, const QPalette &palette, int scale)
{
    // The built-in outlines are a few dozen pixels; anything far larger is not a thumb.
    constexpr int MaxThumbSide = 1024;
    const QSize size = ShapeSize(outline);
    if (size.width() > MaxThumbSide || size.height() > MaxThumbSide)
        throw EzvRangeSlider("Thumb outline too large");

    const QImage picture = renderThumbPicture(outline, palette, 1);
    static_cast<QImage &>(thumb) = picture;
    thumb.screenPicture = scale > 1 ? renderThumbPicture(outline, palette, scale) : picture;
    thumb.HotSpot = outline.HotSpot;
}

// ---------------------------------------------------------------------------------------------
// Thumb bitmap

QRect TzvThumbBitmap::PlacementRect(int pixel, TzvOrientation orientation) const
{
    Q_ASSERT(Slider);
    const QRect r = Slider->RulerRect();
    qint64 ax, ay;
    if (orientation == rsHorizontal) {
        ax = qint64(r.left()) + pixel;
        ay = r.top() + r.height() / 2;
    } else {
        ax = r.left() + r.width() / 2;
        ay = qint64(r.top()) + pixel;
    }
    const int left = int(std::clamp(ax - HotSpot.x(), -FarAway, FarAway));
    const int top = int(std::clamp(ay - HotSpot.y(), -FarAway, FarAway));
    return QRect(left, top, width(), height());
}

void TzvThumbBitmap::SaveBackground(const QImage &canvas, int pixel, TzvOrientation orientation)
{
    PlacedRect = PlacementRect(pixel, orientation);
    const int s = scaleOf(canvas);
    if (SavedBackground.size() != size() * s) {
        SavedBackground = QImage(size() * s, QImage::Format_RGB32);
        SavedBackground.setDevicePixelRatio(s);
    }
    copyPixels(SavedBackground, QPoint(0, 0), canvas, toDevice(PlacedRect, s));
}

void TzvThumbBitmap::DrawAt(QImage &canvas, int pixel, TzvOrientation orientation)
{
    if (!Slider)
        throw EzvRangeSlider("Slider not assigned to bitmap");
    if (FreshBackground) {
        FreshBackground = false;
    } else if (!SavedBackground.isNull() && !PlacedRect.isEmpty()) {
        copyPixels(canvas, PlacedRect.topLeft() * scaleOf(SavedBackground), SavedBackground,
                   SavedBackground.rect());
    }
    SaveBackground(canvas, pixel, orientation);
    const int s = scaleOf(canvas);
    if (s == 1)
        drawTransparent(canvas, PlacedRect.topLeft(), *this, Transparent);
    else if (scaleOf(screenPicture) == s && screenPicture.size() == size() * s)
        drawTransparent(canvas, PlacedRect.topLeft() * s, screenPicture, Transparent);
    else // not rendered for this scale: the 1x picture, enlarged
        drawTransparent(canvas, PlacedRect.topLeft() * s, QImage::scaled(size() * s), Transparent);
}

bool TzvThumbBitmap::ContainsPoint(int x, int y) const
{
    return PlacedRect.contains(x, y);
}
