#pragma once

#include <QFrame>
#include <QImage>

#include <functional>

class QScrollArea;
class TZoomImage;
class TzvRangeSlider;
class TzvScrollBox;

// The picture area's parts, named as the window's design names them: the
// area builds them, and the main window, which carries them too, exposes them.
struct TPictureAreaParts
{
    QWidget *HorizP = nullptr;
    QScrollArea *HorizSB = nullptr;
    TzvRangeSlider *HorizRS = nullptr;
    QWidget *VertP = nullptr;
    QScrollArea *VertSB = nullptr;
    TzvRangeSlider *VertRS = nullptr;
    TzvScrollBox *TextSB = nullptr;
    TZoomImage *Image = nullptr;
};

// The main window's picture area (its `Panel7`): the two ruler strips with
// their scroll boxes, the image scroll box with the zoomed view, and the
// guide lines over it. It owns the zoom, the scroll positions and the mapping
// between picture and screen together, so nothing else keeps two scroll areas
// in step or converts coordinates; the window keeps the selection, the status
// bar and the commands.
class TPictureArea : public QFrame, public TPictureAreaParts
{
    Q_OBJECT

public:
    explicit TPictureArea(QWidget *parent = nullptr);

    // The selection's four edges, in the order the guide lines and
    // OldPositions keep them.
    enum class Edge { Left, Right, Top, Bottom };

    // The picture shown (shared, not copied); the rulers measure it from now
    // on, and the next showZoomed draws it.
    void setPicture(const QImage &picture);
    // The zoom the next showZoomed draws at, 10..500 percent.
    void setZoom(int percent);
    int zoomPercent() const { return m_zoomPercent; }
    double zoomFactor() const { return m_zoomFactor; }
    // The picture's size at the zoom: the zoomed view's and the rulers' tracks' lengths.
    QSize zoomedSize() const;

    // Draws the zoomed view afresh and lays the rulers and scroll ranges out
    // for it; stops where `overtaken` says a newer render has started, which
    // then draws everything at its own zoom.
    void showZoomed(const std::function<bool()> &overtaken);
    // Scroll ranges of 0: the bars go and the content returns to its origin,
    // but the image keeps showing what it showed.
    void clearScrollRanges();
    // One picture pixel: away from the opposite edge up to the picture's
    // border, or toward it while they are more than the nudge gap apart.
    void nudge(Edge edge, bool outward);

    void DrawGuides();
    void AlignImage();
    void TextSBScroll(QObject *sender);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct EdgeRow;
    static const EdgeRow edgeRows[4];

    int edgePosition(const EdgeRow &edge) const;
    void setEdgePosition(const EdgeRow &edge, int value);
    void xorGuide(const EdgeRow &edge, int position);

    // Handlers of both rulers.
    void RSStoreOldValues(QObject *sender);
    void RSGetRullerLength(QObject *sender, int &value);

    QImage m_picture;
    int m_zoomPercent = 0;
    double m_zoomFactor = 0;
    // The four edges' ruler positions just before a ruler changes, in the
    // order of the edge rows; the guide lines are moved from these.
    int OldPositions[4] = {};
    // The zoomed image was just drawn afresh: the next DrawGuides draws every
    // guide line and erases none.
    bool GuidesReset = false;

    QWidget *m_textContent = nullptr;  // TextSB's scrolled area
    QWidget *m_horizContent = nullptr; // HorizSB's scrolled area
    QWidget *m_vertContent = nullptr;  // VertSB's scrolled area
};
