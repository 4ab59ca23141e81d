#pragma once

// Metafiles that are heavy but honest: every record draws what it costs, the
// way real drawings do it (gradients of hundreds of shapes, thousands of
// hairlines, dense hatching). Each must play to its end within the budget,
// and its last shapes land where a test can see them. The tests play them at
// a small frame, the benchmark at a large one.
#include "picture/GdiRecords.h"
#include "tests/picture/HostileMetafiles.h"
#include "tests/picture/MetafileBuilder.h"

#include <QByteArray>
#include <QPoint>
#include <QRgb>

#include <cmath>
#include <vector>

namespace honest {

using namespace gdi;
using hostile::emfOfPixels;

inline QByteArray solidBrush(quint32 index, quint32 colorRef)
{
    return emr(EMR_CREATEBRUSHINDIRECT, {qint32(index), BS_SOLID, qint32(colorRef), 0});
}

inline QByteArray select(quint32 index) { return emr(EMR_SELECTOBJECT, {qint32(index)}); }
inline QByteArray stock(quint32 object) { return select(STOCK_OBJECT | object); }

// The shapes every file ends with, after its heavy part: a red rectangle in
// the upper left quarter and a blue disc in the lower right one.
inline QByteArray children(int w, int h)
{
    return stock(NULL_PEN) + solidBrush(9, 0x0000FF) + select(9)
        + emr(EMR_RECTANGLE, {w / 8, h / 8, w * 3 / 8, h * 3 / 8}) + solidBrush(10, 0xFF0000) + select(10)
        + emr(EMR_ELLIPSE, {w * 5 / 8, h * 5 / 8, w * 7 / 8, h * 7 / 8});
}

// Where the children land, and their colours.
inline std::vector<std::pair<QPoint, QRgb>> childPixels(int w, int h)
{
    return {{QPoint(w / 4, h / 4), qRgb(255, 0, 0)}, {QPoint(w * 3 / 4, h * 3 / 4), qRgb(0, 0, 255)}};
}

// A radial background gradient: `discs` concentric discs from grey to light
// blue, each created, selected and deleted, every one of them covering the
// whole frame.
inline QByteArray discGradient(int discs, int w, int h)
{
    QByteArray records = stock(NULL_PEN);
    const double outer = std::hypot(w, h), inner = outer / 2 + 2;
    for (int i = 0; i < discs; ++i) {
        const double r = outer - (outer - inner) * i / std::max(discs - 1, 1);
        const int c = 128 + 127 * i / std::max(discs - 1, 1);
        const quint32 colour = quint32(c) | quint32(c) << 8 | 255u << 16;
        records += solidBrush(1, colour) + select(1);
        records += emr(EMR_ELLIPSE, {qint32(w / 2 - r), qint32(h / 2 - r), qint32(w / 2 + r), qint32(h / 2 + r)});
        records += stock(WHITE_BRUSH) + emr(EMR_DELETEOBJECT, {1});
    }
    return emfOfPixels(records + children(w, h), w, h);
}

// `lines` one-pixel lines drawn by exclusive-or, each from the top edge to
// the bottom one on a slant, as a grid of construction lines is drawn.
inline QByteArray xorHairlines(int lines, int w, int h, int rop2 = R2_XORPEN)
{
    QByteArray records = stock(WHITE_PEN) + emr(EMR_SETROP2, {rop2});
    for (int i = 0; i < lines; ++i) {
        const int x = int(qint64(i) * 7919 % w);
        records += emr(EMR_MOVETOEX, {x, 0}) + emr(EMR_LINETO, {w - 1 - x, h - 1});
    }
    return emfOfPixels(records + emr(EMR_SETROP2, {R2_COPYPEN}) + children(w, h), w, h);
}

// Engraving-style shading: the frame hatched across in both diagonals with
// one-pixel lines `spacing` pixels apart, in polypolylines of 64 lines, then
// `fills` frame-sized rectangles of a hatched brush laid over it.
inline QByteArray denseHatching(int spacing, int fills, int w, int h)
{
    QByteArray records = stock(BLACK_PEN);
    for (int direction : {1, -1}) {
        std::vector<QPoint> ends;
        for (int k = -h; k < w; k += spacing) {
            const QPoint a(k, 0), b(k + h, h);
            if (direction > 0)
                ends.insert(ends.end(), {a, b});
            else
                ends.insert(ends.end(), {QPoint(w - a.x(), a.y()), QPoint(w - b.x(), b.y())});
        }
        for (std::size_t first = 0; first < ends.size(); first += 128) {
            const std::size_t count = std::min<std::size_t>(128, ends.size() - first);
            Bytes b;
            b.i32(0).i32(0).i32(w).i32(h).u32(quint32(count / 2)).u32(quint32(count));
            for (std::size_t i = 0; i < count / 2; ++i)
                b.u32(2);
            for (std::size_t i = 0; i < count; ++i)
                b.i32(ends[first + i].x()).i32(ends[first + i].y());
            records += emrRaw(EMR_POLYPOLYLINE, b.data());
        }
    }
    records += emr(EMR_SETBKMODE, {TRANSPARENT}) + stock(NULL_PEN);
    for (int i = 0; i < fills; ++i) {
        records += emr(EMR_CREATEBRUSHINDIRECT, {1, BS_HATCHED, qint32(0x00404040 + i % 64), HS_DIAGCROSS - i % 2})
            + select(1) + emr(EMR_RECTANGLE, {0, 0, w + 1, h + 1}) + stock(WHITE_BRUSH) + emr(EMR_DELETEOBJECT, {1});
    }
    return emfOfPixels(records + children(w, h), w, h);
}

struct Pattern
{
    const char *name;
    // The file at a frame of w x h pixels.
    QByteArray (*make)(int w, int h);
};

inline const std::vector<Pattern> &patterns()
{
    static const std::vector<Pattern> list = {
        {"disc-gradient-400.emf", [](int w, int h) { return discGradient(400, w, h); }},
        {"xor-hairlines-4000.emf", [](int w, int h) { return xorHairlines(4000, w, h); }},
        {"copy-hairlines-4000.emf", [](int w, int h) { return xorHairlines(4000, w, h, R2_COPYPEN); }},
        {"hatching-2px-200.emf", [](int w, int h) { return denseHatching(2, 200, w, h); }},
    };
    return list;
}

} // namespace honest
