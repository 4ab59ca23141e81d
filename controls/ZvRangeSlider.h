#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <vector>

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

class TzvRangeSlider;

// An untransformed or transformed thumb outline.
struct TzvPointsArray
{
    QPoint HotSpot;
    std::vector<QPoint> Points;
};

// A ruler of integer values Min..Max with two thumbs marking MinPosition..MaxPosition.
// The owner may dictate the track length in pixels through OnGetRullerLength.
class TzvRangeSlider : public QWidget
{
    Q_OBJECT

public:
    explicit TzvRangeSlider(QWidget *parent = nullptr);
    ~TzvRangeSlider() override;

    int Min() const { return m_min; }
    int Max() const { return m_max; }
    int MinPosition() const { return m_minPosition; }
    int MaxPosition() const { return m_maxPosition; }
    int Frequency() const { return m_frequency; }
    TzvOrientation Orientation() const { return m_orientation; }
    TzvTickStyle TickStyle() const { return m_tickStyle; }
    TzvThumbStyle ThumbStyle() const { return m_thumbStyle; }

    void SetMin(int value);
    void SetMax(int value);
    void SetMinPosition(int value);
    void SetMaxPosition(int value);
    void SetFrequency(int value);
    void SetOrientation(TzvOrientation value);
    void SetTickStyle(TzvTickStyle value);
    void SetThumbStyle(TzvThumbStyle value);

    // Track position in control coordinates; right and bottom exclusive.
    QRect RulerRect() const { return m_rulerRect; }
    int RulerLength() const { return m_rulerLength; }
    int PositionToPixel(int value) const;
    int PixelToPosition(int pixel) const;

    // Repaints the whole control before returning.
    void Refresh();

    TzvPositionChangeEvent OnMinChange;
    TzvPositionChangeEvent OnMaxChange;
    TzvPositionChangeEvent OnMaxPosChange;
    TzvPositionChangeEvent OnMinPosChange;
    TzvNotifyEvent OnChange;
    TzvGetRullerLength OnGetRullerLength;
    TzvNotifyEvent OnBeforeChange;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_maxPosition = 10;
    int m_minPosition = 0;
    int m_max = 10;
    int m_min = 0;
    TzvOrientation m_orientation = rsHorizontal;
    TzvTickStyle m_tickStyle = rsBottomRight;
    int m_frequency = 0;
    TzvThumbStyle m_thumbStyle = rsStandard;
    QRect m_rulerRect;
    double m_pixelsPerUnit = 0;
    int m_rulerLength = 0;
};
