#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <optional>

#include "picture/Seams.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;

// The image control of the viewer: shows its picture at natural size from the
// top-left corner, neither stretched nor centred.
class TTextureImage : public QWidget
{
    Q_OBJECT

public:
    explicit TTextureImage(QWidget *parent = nullptr);

    const QImage &picture() const { return m_picture; }
    // Exchanges the shown picture with `image` in one step, so the caller gets
    // the previous one back as a buffer to draw into next time.
    void swapPicture(QImage &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
};

// The secondary window: fills its image area with the selected piece of its
// own copy of the picture (or the whole picture), tiled N x N edge to edge.
// It is handed data by the main window and never calls back. It owns the copy
// of the picture and the off-screen bitmap it tiles into.
class TTextureViewerF : public QWidget
{
    Q_OBJECT

public:
    explicit TTextureViewerF(QWidget *parent = nullptr);
    ~TTextureViewerF() override;

    // Picture rectangles: left, top, width and height in picture pixels.
    void SetPicture(const QImage &picture);
    void SetSelection(const QRect &rect);
    void SetBusy(bool value);
    bool Busy() const { return m_busy; }

    void SetTiles(int count);
    int Tiles() const { return m_tiles; }
    QRect ShownRect() const { return m_shownRect; }
    QRect SavedSelection() const { return m_savedSelection; }

    // Rebuilds the tiled image; does nothing while hidden or busy, or when no
    // tile size can be computed.
    void Redraw();
    // The tile size for the current image area, piece and count as
    // (0, 0, width, height); empty when it cannot be computed.
    std::optional<QRect> CalcTileSize() const;
    // The same rule on plain numbers: area W x H, piece PW x PH, N tiles a side.
    static std::optional<QSize> tileSizeFor(QSize area, QSize piece, int tiles);

    QFrame *Panel2 = nullptr;
    QLabel *Label1 = nullptr;
    QSpinBox *TilesSE = nullptr;
    QCheckBox *SelectedCB = nullptr;
    QLabel *StatusL = nullptr;
    // How much the joins between the tiles stand out, left/right and top/bottom.
    QLabel *SeamsL = nullptr;
    QFrame *Panel3 = nullptr;
    QPushButton *CloseBB = nullptr;
    TTextureImage *TextureImg = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormResize();
    void TilesSEChange();
    void SelectedCBClick();
    void ShowStatus(const QString &text);
    void showSeams();
    void layOutControls();
    void drawTiles(QSize tileSize);
    QImage scaledPiece(QSize tileSize, QSize visible, QSize area) const;

    QImage m_sourcePicture;
    // Drawn off-screen, then exchanged with the picture of TextureImg; the two
    // buffers take turns, so a redraw of the same size allocates nothing.
    QImage m_tiledBitmap;
    // The last scaled piece and what it was made from: a redraw that changes
    // none of these (an edge moved while the whole picture is tiled, the same
    // count chosen again) lays the same tile without reading the piece again.
    struct ScaledTile
    {
        qint64 picture = 0; // cacheKey of the source picture
        QRect piece;
        QSize tileSize;
        QSize visible;
        QImage tile;
    };
    ScaledTile m_lastTile;
    // Measures the joins of the shown piece in the viewer's own copy of the
    // picture, reading only what changed since the last piece.
    TSeamMeter m_seamMeter;
    QRect m_shownRect;
    QRect m_savedSelection;
    int m_tiles = 0;
    bool m_busy = false;
    // A redraw was asked for while the window was hidden, so the shown image
    // is out of date when it appears again.
    bool m_stale = false;
};
