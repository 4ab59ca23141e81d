#pragma once

#include <QImage>
#include <QMetaType>
#include <QPoint>
#include <QString>
#include <QTest>

#include <vector>

// A pixel that a drawing test expects: where it is and its colour.
struct Probe
{
    QPoint at;
    QRgb color;
};

Q_DECLARE_METATYPE(std::vector<Probe>)

// The first probe the image does not match, as a message; empty when all match.
inline QString probeMismatch(const QImage &image, const std::vector<Probe> &probes)
{
    for (const Probe &probe : probes) {
        if (image.pixel(probe.at) != probe.color)
            return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                .arg(probe.at.x())
                .arg(probe.at.y())
                .arg(image.pixel(probe.at), 8, 16)
                .arg(probe.color, 8, 16);
    }
    return QString();
}

// Fails the running test at the first probe the image does not match.
inline void verifyProbes(const QImage &image, const std::vector<Probe> &probes)
{
    const QString mismatch = probeMismatch(image, probes);
    if (!mismatch.isEmpty())
        QFAIL(qPrintable(mismatch));
}
