#pragma once

#include <QImage>
#include <QWidget>

#include <set>
#include <vector>

// The zoomed view of the picture (the main window's `Image`). It has the zoomed
// size but never holds a zoomed bitmap: each paint maps only the exposed
// pixels back to the picture, nearest neighbour, with the rulers' value-to-pixel
// rounding (rulerPixel), so blocks, ruler pixels and guide lines line up.
// Guide lines are part of its state: one-pixel lines toggled by exclusive-or
// with gray, so drawing a line twice at one place removes it, exactly as
// exclusive-or drawing into a real bitmap would.
class TZoomImage : public QWidget
{
    Q_OBJECT

public:
    explicit TZoomImage(QWidget *parent = nullptr);

    // A fresh rendering: the picture shown at zoomedSize; clears all guides.
    void showPicture(const QImage &picture, QSize zoomedSize);
    QSize zoomedSize() const { return m_zoomedSize; }

    // Exclusive-or of a vertical line at zoomed column x (or a horizontal line
    // at zoomed row y) over the whole height (width) of the image.
    void xorColumn(int x);
    void xorRow(int y);

    // The picture column (row) shown at zoomed column x (row y): the v with
    // P(v) <= x < P(v + 1), P being the rulers' value-to-pixel mapping.
    int columnAt(int x) const;
    int rowAt(int y) const;

    // What the exposed pixels show, guides included, as painting produces them.
    QImage paintedImage(const QRect &area) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static int sourceIndex(int zoomed, int pictureLength, int zoomedLength);
    // Picture indices for zoomed pixels first .. first + count - 1.
    static void mapRange(int first, int count, int pictureLength, int zoomedLength, std::vector<int> &out);
    // Draws the exposed pixels of `area` (inside the zoomed size) into `out`,
    // whose top-left pixel is the area's top-left one.
    void renderInto(QImage &out, const QRect &area) const;
    // The steps of renderInto, after the column and row maps are made.
    void planRuns(int width) const;
    void drawRowsInBands(QImage &out, int width, int rows) const;
    void drawRows(uchar *outBits, qsizetype outStride, int width, int from, int to) const;
    void xorGuides(QImage &out, const QRect &area) const;
    void toggle(std::set<int> &lines, int at, QRect strip);

    QImage m_picture;
    QSize m_zoomedSize;
    std::set<int> m_columns; // zoomed columns holding a guide line
    std::set<int> m_rows;    // zoomed rows holding a guide line
    // A stretch of one output row, from output pixel `target` on: `length`
    // copies of picture column `source` (Repeat), picture columns source,
    // source + 1, ... (Copy), or each pixel looked up in the column map (Pick).
    struct Run
    {
        enum Kind { Repeat, Copy, Pick };
        int target;
        int source;
        int length;
        Kind kind;
    };
    mutable std::vector<int> m_columnMap;
    mutable std::vector<int> m_rowMap;
    mutable std::vector<Run> m_runs;
    // Reused by every paint: a fresh bitmap per paint would cost more in
    // first writes to new pages than the drawing itself.
    QImage m_scratch;
};

// Nearest integer of length * factor, halves to even, with the product kept
// at extended precision: the zoomed size and the rulers' length agree on it.
int zoomedLength(int length, double factor);
