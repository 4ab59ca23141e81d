#include "ZvRangeSlider.h"

#include <QPainter>

#include <cmath>

TzvRangeSlider::TzvRangeSlider(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    resize(200, 32);
}

TzvRangeSlider::~TzvRangeSlider() = default;

void TzvRangeSlider::SetMin(int value) { m_min = value; }
void TzvRangeSlider::SetMax(int value)
{
    if (value <= m_min)
        throw EzvRangeSlider("Max <= Min");
    m_max = value;
    if (OnBeforeChange) OnBeforeChange(this);
    m_maxPosition = std::min(m_maxPosition, m_max);
    m_minPosition = std::min(m_minPosition, m_max);
    Refresh();
    if (OnMaxChange) OnMaxChange(this, m_max);
    if (OnChange) OnChange(this);
}
void TzvRangeSlider::SetMinPosition(int value)
{
    if (value == m_minPosition) return;
    if (OnBeforeChange) OnBeforeChange(this);
    m_minPosition = std::clamp(value, m_min, m_maxPosition);
    if (OnMinPosChange) OnMinPosChange(this, m_minPosition);
    if (OnChange) OnChange(this);
}
void TzvRangeSlider::SetMaxPosition(int value)
{
    if (value == m_maxPosition) return;
    if (OnBeforeChange) OnBeforeChange(this);
    m_maxPosition = std::clamp(value, m_minPosition, m_max);
    if (OnMaxPosChange) OnMaxPosChange(this, m_maxPosition);
    if (OnChange) OnChange(this);
}
void TzvRangeSlider::SetFrequency(int value) { m_frequency = value; }
void TzvRangeSlider::SetOrientation(TzvOrientation value) { m_orientation = value; }
void TzvRangeSlider::SetTickStyle(TzvTickStyle value) { m_tickStyle = value; }
void TzvRangeSlider::SetThumbStyle(TzvThumbStyle value) { m_thumbStyle = value; }

int TzvRangeSlider::PositionToPixel(int value) const
{
    return int(std::nearbyint((value - m_min) * m_pixelsPerUnit));
}
int TzvRangeSlider::PixelToPosition(int pixel) const
{
    return int(std::nearbyint(pixel / m_pixelsPerUnit)) + m_min;
}

void TzvRangeSlider::Refresh()
{
    int length = m_rulerLength;
    if (OnGetRullerLength) OnGetRullerLength(this, length);
    m_rulerLength = std::max(length, 30);
    if (m_orientation == rsHorizontal) {
        resize(m_rulerLength + 26, height());
        m_rulerRect = QRect(13, 6, m_rulerLength, 11);
    } else {
        resize(width(), m_rulerLength + 26);
        m_rulerRect = QRect(6, 13, 11, m_rulerLength);
    }
    m_pixelsPerUnit = double(m_rulerLength) / (m_max - m_min);
    update();
}

void TzvRangeSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.fillRect(m_rulerRect, palette().light());
}
