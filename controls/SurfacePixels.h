#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

// Pixel work on RGB32 images that the range slider and its thumbs share: copies,
// transparent drawing and fills, each clipped to the images.
//
// The slider's surface and the thumbs' save-under hold s x s device pixels per logical
// pixel, s being the screen's device pixel ratio rounded up. Every coordinate outside
// these helpers is logical.

// Copies src's rectangle srcRect so that its top left lands on dstPos of dst, clipped to both.
void copyPixels(QImage &dst, QPoint dstPos, const QImage &src, QRect srcRect);
// Draws src onto dst at pos, leaving out pixels of the transparent colour.
void drawTransparent(QImage &dst, QPoint pos, const QImage &src, QRgb transparent);
void fillClipped(QImage &image, QRect rect, QRgb colour);

// The image's device pixels per logical pixel, at least 1.
int scaleOf(const QImage &image);
QRect toDevice(const QRect &rect, int scale);
// The image's extent in logical pixels.
QRect logicalRect(const QImage &image);
