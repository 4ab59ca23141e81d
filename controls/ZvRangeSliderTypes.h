#pragma once

#include <QObject>

#include <functional>
#include <stdexcept>

// What the range slider and its thumb bitmaps share: the style enumerations, the
// event types and the exception of misuse.

enum TzvOrientation { rsHorizontal, rsVertical };
enum TzvTickStyle { rsBottomRight, rsTopLeft };
enum TzvThumbStyle { rsStandard, rsTriangle, rsCorner, rsArrow };

// Misuse of a range slider; raised before anything changes.
class EzvRangeSlider : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using TzvNotifyEvent = std::function<void(QObject *sender)>;
using TzvPositionChangeEvent = std::function<void(QObject *sender, int value)>;
using TzvGetRullerLength = std::function<void(QObject *sender, int &value)>;
