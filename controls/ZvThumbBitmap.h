#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "controls/ZvRangeSliderTypes.h"

#include <vector>

class QPalette;
class TzvRangeSlider;

// An untransformed or transformed thumb outline: a closed polygon on integer points,
// y growing downward, and the point that sits on the middle of the track.
struct TzvPointsArray
{
    QPoint HotSpot;
    std::vector<QPoint> Points;

    bool operator==(const TzvPointsArray &) const = default;
};

// Copy of Shape mirrored (x := -x, order reversed), turned by Turns quarter turns clockwise
// (shifted back to non-negative coordinates when a point went below 0) and scaled by Scale.
TzvPointsArray TransformShape(const TzvPointsArray &shape, bool mirror, int turns, int scale);
// Width and height of the bitmap that holds Outline: largest coordinate + 1.
QSize ShapeSize(const TzvPointsArray &outline);

// One thumb of a range slider: its picture (pure red is transparent), where it was last
// drawn on the slider's surface and the surface pixels it covers there (save-under).
class TzvThumbBitmap : public QImage
{
public:
    static constexpr QRgb Transparent = 0xFFFF0000; // pure red

    TzvRangeSlider *Slider = nullptr; // not owned
    QPoint HotSpot;
    // The thumb drawn at the surface's device pixel ratio (this picture itself at ratio 1).
    QImage screenPicture;
    // At the surface's device pixel ratio, as the surface.
    QImage SavedBackground;
    QRect PlacedRect; // control coordinates; empty until drawn once
    bool FreshBackground = false;

    // Where the thumb lies when anchored at ruler pixel `pixel`.
    QRect PlacementRect(int pixel, TzvOrientation orientation) const;
    // Puts back what the thumb covered (unless FreshBackground), saves what lies under the
    // new place, then draws the thumb there.
    void DrawAt(QImage &canvas, int pixel, TzvOrientation orientation);
    // Hit test on the placed rectangle, transparent corners included.
    bool ContainsPoint(int x, int y) const;

private:
    void SaveBackground(const QImage &canvas, int pixel, TzvOrientation orientation);
};

// Gives Thumb the size, picture and hot spot of Outline: a face-coloured polygon with a
// one-pixel light rim on its upper and left edges and a dark rim on its lower and right ones.
// screenPicture is the same drawn at `scale` device pixels per pixel.
void RenderThumb(TzvThumbBitmap &thumb, const TzvPointsArray &outline, const QPalette &palette, int scale = 1);
