#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The secondary window: fills its image area with the selected piece of its
// own copy of the picture (or the whole picture), tiled N x N edge to edge.
// It is handed data by the main window and never calls back.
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

private:
    bool m_busy = false;
};
