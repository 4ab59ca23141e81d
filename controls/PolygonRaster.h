#pragma once

#include <QImage>
#include <QPoint>

#include <vector>

// Fills a closed polygon on integer points, moved by offset, as if drawn with a one-pixel pen
// and filled inside: the thumbs' rims rely on the edges being covered.
//
// At scale 1 pixel (x, y) stands for the lattice point (x, y): the polygon covers the points
// inside it and on its edges, plus the line pixels of edges that pass between lattice points.
// Above it the image holds `scale` device pixels per logical pixel, and straight edges cover
// exactly what they cover at scale 1 while slanted ones come out smooth.
void fillPolygon(QImage &image, const std::vector<QPoint> &points, QPoint offset, QRgb colour, int scale = 1);
