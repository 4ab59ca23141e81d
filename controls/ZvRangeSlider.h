#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include "controls/ZvRangeSliderTypes.h"
#include "controls/ZvThumbBitmap.h"

// A ruler of integer values Min..Max with two thumbs marking MinPosition..MaxPosition.
// The owner may dictate the track length in pixels through OnGetRullerLength; the control
// then resizes itself around the track. It owns its thumbs and a drawing of itself.
class TzvRangeSlider : public QWidget
{
    Q_OBJECT

public:
    enum class StepMode { Min, Max, Both };

    static constexpr int RulerThickness = 11;
    static constexpr int ThumbScale = 3;
    // Shortest track an owner gets; longest track we draw, which keeps the surface bounded
    // whatever the owner answers.
    static constexpr int MinRulerLength = 30;
    static constexpr int MaxRulerLength = 1 << 20;
    // The control as built: its extent across the track holds every thumb style, the track
    // and the focus mark; its length is the owner's track and two thumbs, or else this.
    static constexpr int ControlThickness = 32;
    static constexpr int DefaultLength = 200;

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

    // Loading and updating. While loading or updating, positions are stored unchecked and
    // silently and repaints wait; ending the last state repaints once.
    void beginLoading();
    void endLoading();
    void beginUpdate();
    void endUpdate();
    bool loading() const { return m_loadCount > 0 || m_updateCount > 0; }
    // While designing, the owner is not asked for the track length: the ruler fills the control.
    void setDesigning(bool value);
    bool designing() const { return m_designing; }

    // Track position in control coordinates; right and bottom exclusive.
    QRect RulerRect() const { return m_rulerRect; }
    int RulerLength() const { return m_rulerLength; }
    double PixelsPerUnit() const { return m_pixelsPerUnit; }
    int PositionToPixel(int value) const;
    // The dotted line that marks keyboard focus: one pixel thick along the track, past the
    // thumbs' far side, where nothing else is drawn.
    QRect focusMarkRect() const;
    int PixelToPosition(int pixel) const;
    bool InRange(qint64 value) const { return m_min <= value && value <= m_max; }

    void StepPositions(StepMode mode, int step);

    // While cleared, a position change does not fire OnChange: a drag clears it until
    // the release, and an owner moving both thumbs, or both rulers, as one change may too.
    bool NotifyChange() const { return m_notifyChange; }
    void SetNotifyChange(bool value) { m_notifyChange = value; }

    // What a screen reader calls the lower and the upper thumb ("Left edge", say);
    // "Lower position" and "Upper position" until the owner names them.
    void setThumbNames(const QString &lower, const QString &upper);
    QString thumbName(bool upper) const;
    // Both positions as one text, lower first ("20 to 70"): what a screen reader reads as the
    // slider's value and at the end of its name.
    QString positionsText() const;
    // Where the lower or the upper thumb was last drawn, in control coordinates.
    QRect thumbRect(bool upper) const { return (upper ? m_maxThumb : m_minThumb).PlacedRect; }

    // Recomputes the geometry and redraws the whole control before returning.
    void Refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Read-only views for the owner's layout and for tests. The surface is drawn at the
    // screen's device pixel ratio (rounded up), which it carries.
    const QImage &surface() const { return m_surface; }
    const TzvThumbBitmap &MinThumb() const { return m_minThumb; }
    const TzvThumbBitmap &MaxThumb() const { return m_maxThumb; }
    const TzvPointsArray &ThumbShape() const { return m_thumbShape; }
    bool Dragging() const { return m_dragging; }
    // Tick columns drawn by the last ruler paint: the work ticks cost, at most one per pixel.
    int tickColumnsDrawn() const { return m_tickColumnsDrawn; }

    // Copies the outline of Style (rsStandard for an unknown value) into ThumbShape.
    void LoadThumbShape(TzvThumbStyle style);
    // Smallest step of 1, 2, 5, 10, 20, ... whose ticks lie at least 5 pixels apart;
    // 0 when there is no track to put ticks on.
    qint64 AutoTickStep() const;

    TzvPositionChangeEvent OnMinChange;
    TzvPositionChangeEvent OnMaxChange;
    TzvPositionChangeEvent OnMaxPosChange;
    TzvPositionChangeEvent OnMinPosChange;
    TzvNotifyEvent OnChange;
    TzvGetRullerLength OnGetRullerLength;
    TzvNotifyEvent OnBeforeChange;

protected:
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum class DragTarget { None, MinThumb, MaxThumb };

    void ClampPositions();
    void limitChanged(const TzvPositionChangeEvent &changed, const int &limit);
    void setPosition(bool upper, int value);
    void restyle();
    // SetTickStyle and SetThumbStyle: nothing for the same value; else OnBeforeChange, store,
    // restyle.
    template <typename Style>
    void setStyle(Style &style, Style value)
    {
        if (value == style)
            return;
        fireBeforeChange();
        style = value;
        restyle();
    }
    void BuildThumbs();
    void renderThumbs();
    int deviceScale() const;
    void UpdateRulerGeometry();
    bool ownerSetsLength() const;
    int trackMargins() const;
    QSize alongAcross(int along, int across) const;
    void updateLayoutHints();
    void DrawMinThumb(QImage &canvas);
    void DrawMaxThumb(QImage &canvas);
    void moveThumb(TzvThumbBitmap &thumb);
    void paintSurface();
    void repaintFocusMark();
    void drawRuler();
    void drawFocusMark();
    qint64 firstTickPast(int p, qint64 from, qint64 step) const;
    void endState(int &count, const char *unmatched);
    void fireBeforeChange();
    void fireChange();
    void announcePosition(bool upper);
    void announceClampedPositions(int oldMinPosition, int oldMaxPosition);

    int m_maxPosition = 10;
    int m_minPosition = 0;
    int m_max = 10;
    int m_min = 0;
    TzvOrientation m_orientation = rsHorizontal;
    TzvTickStyle m_tickStyle = rsBottomRight;
    int m_frequency = 0;
    TzvThumbStyle m_thumbStyle = rsStandard;

    bool m_dragging = false;
    int m_dragOffset = 0;
    DragTarget m_dragThumb = DragTarget::None;
    int m_pressMinPosition = 0;
    int m_pressMaxPosition = 0;
    bool m_notifyChange = true;

    TzvThumbBitmap m_minThumb;
    TzvThumbBitmap m_maxThumb;
    TzvPointsArray m_thumbShape;
    TzvPointsArray m_thumbOutlines[2]; // transformed for the min and the max thumb
    QRect m_rulerRect;
    double m_pixelsPerUnit = 0;
    int m_rulerLength = 0;

    int m_loadCount = 0;
    int m_updateCount = 0;
    bool m_designing = false;
    bool m_settingGeometry = false; // our own resizes do not start another repaint
    QImage m_surface;               // the whole control as last drawn
    QSize m_layoutHint;             // the size hint the layout last heard of
    int m_tickColumnsDrawn = 0;
    QString m_thumbNames[2];
};
