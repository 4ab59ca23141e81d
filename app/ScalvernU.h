#pragma once

#include <QImage>
#include <QMainWindow>
#include <QRect>

#include "app/PictureArea.h"

class PictureDecoder;
class QAction;
class QDropEvent;
class QShortcut;
class TPictureDialog;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QStatusBar;
class QTimer;
class QToolButton;
class TTextureViewerF;
class TZoomSpinEdit;

// The main window: owns the master picture, the picture area (zoomed view and
// the two rulers that hold the selection), and the commands that open, view and save.
class TScalvernF : public QMainWindow, public TPictureAreaParts
{
    Q_OBJECT

public:
    explicit TScalvernF(QWidget *parent = nullptr);
    ~TScalvernF() override;

    // The viewer is created after this window, so it is handed over later.
    void setTextureViewer(TTextureViewerF *viewer);

    // Controls, named as the window's design names them; open to tests, which click,
    // type and drag on them as a user does.
    QFrame *Panel1 = nullptr;
    QPushButton *OpenBB = nullptr;
    QPushButton *ReloadBB = nullptr;
    QWidget *Panel3 = nullptr;
    QLabel *ZoomL = nullptr;
    TZoomSpinEdit *ImgZoomSE = nullptr;
    QPushButton *TextureViewBB = nullptr;
    QFrame *ControlP = nullptr;
    QToolButton *TopTSB = nullptr;
    QToolButton *TopBSB = nullptr;
    QToolButton *BottomTSB = nullptr;
    QToolButton *BottomBSB = nullptr;
    QToolButton *LeftLSB = nullptr;
    QToolButton *LeftRSB = nullptr;
    QToolButton *RightLSB = nullptr;
    QToolButton *RightRSB = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *QualityL = nullptr;
    QSlider *JpgQualTB = nullptr;
    QPushButton *SaveBB = nullptr;
    QWidget *Panel2 = nullptr;
    QPushButton *AboutBB = nullptr;
    QPushButton *CloseBB = nullptr;
    QWidget *MainScalvernPanel = nullptr;
    QWidget *Panel7 = nullptr; // the picture area, whose parts this window carries too
    QStatusBar *StatusB = nullptr;
    QLabel *StatusPanels[3] = {};
    TPictureDialog *OpenPictureD = nullptr;
    TPictureDialog *SavePictureD = nullptr;

    QAction *OpenA = nullptr;
    QAction *SaveA = nullptr;
    QAction *ExitA = nullptr;
    QAction *TextureViewA = nullptr;
    QAction *AboutA = nullptr;

    // The context menu of the zoomed picture and both rulers: fits the piece to
    // the picture's repeat in both directions, in width only, in height only.
    QMenu *RepeatPM = nullptr;
    QAction *FitRepeatA = nullptr;
    QAction *FitWidthA = nullptr;
    QAction *FitHeightA = nullptr;

    // State, read-only from outside.
    int ZoomPercent() const;
    double ZoomFactor() const;
    const QImage &MasterPicture() const { return m_masterPicture; }
    const QString &FileName() const { return m_fileName; }
    QRect Selection() const { return m_selection; } // left, top, width, height in picture pixels

    // The selection's edges, held by the rulers: setting one runs the ruler's
    // whole chain of events, as a drag or a nudge does.
    int SelLeft() const;
    int SelRight() const;
    int SelTop() const;
    int SelBottom() const;
    void SetSelLeft(int value);
    void SetSelRight(int value);
    void SetSelTop(int value);
    void SetSelBottom(int value);

    QString statusText(int panel) const;
    // The helper that reads the file while a load runs.
    const PictureDecoder *decoder() const { return m_decoder; }

    // Commands, as the buttons and actions run them.
    void LoadFile(const QString &name);
    void SetZoom(int percent);
    void saveSelection(const QString &name);
    // Moves the right and/or bottom edge to the size at which the picture
    // repeats, through the rulers' change chain as one change; where no clear
    // repeat lies near the size, that edge stays and the status bar says so.
    void fitToRepeat(Qt::Orientations directions);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createControls();
    void createCommandPanel();
    void createPictureArea();
    void createStatusBar();
    void createActions();
    void createDialogs();
    void layoutClient();
    void FormCreate();
    void FormResize();
    void SetPictureLoaded(bool value);
    void showPictureName();
    void resetView();
    void selectMiddleThird();
    void updateActions();
    void openPicture(QString name);
    QImage readPictureFile(const QString &name);
    void openWhenIdle();
    void RenderView();
    void ShowProgress(const QString &text);
    void setStatusText(int panel, const QString &text);
    void UpdateSelection();
    void handOverToViewer();
    void processPendingEvents();
    QString acceptFileDrop(QDropEvent *event);
    void openDroppedFile(const QString &name);
    void createRepeatMenu();
    bool repeatMenuEvent(QWidget *widget, QEvent *event);
    void showNotice(const QString &text);

    // Handlers.
    void OpenAExecute(QObject *sender);
    void SaveAExecute(QObject *sender);
    void ExitAExecute(QObject *sender);
    void TextureViewAExecute(QObject *sender);
    void AboutAExecute(QObject *sender);
    void FitRepeatAExecute(QObject *sender);
    void ReloadBBClick(QObject *sender);
    void ImgZoomSEChange(QObject *sender);
    void JpgQualTBChange(QObject *sender);
    void ControlSBClick(QObject *sender);
    void RSSomethingChange(QObject *sender, int value);
    void RSReflectChanges(QObject *sender);

    QImage m_masterPicture;
    QString m_fileName;
    QRect m_selection;

    QWidget *m_client = nullptr;
    TPictureArea *m_area = nullptr; // Panel7: rulers, zoomed view, guides, zoom
    TTextureViewerF *m_viewer = nullptr;
    QTimer *m_noticeTimer = nullptr; // clears a short notice from status panel 2
    QString m_notice;                // the notice it clears
    unsigned m_renders = 0; // RenderView calls so far
    PictureDecoder *m_decoder = nullptr;
    QShortcut *m_cancelLoad = nullptr; // Escape while a file is read
};
