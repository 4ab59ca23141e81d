#include "app/ScalvernU.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "about/AboutU.h"
#include "controls/BusyCursor.h"
#include "controls/ErrorBox.h"
#include "app/Glyphs.h"
#include "picture/JpegWriter.h"
#include "app/PictureDialog.h"
#include "picture/PictureDecoder.h"
#include "picture/PictureLoader.h"
#include "picture/Seams.h"
#include "viewer/TextureViewerU.h"
#include "app/ZoomImage.h"
#include "app/ZoomSpinEdit.h"
#include "controls/ZvRangeSlider.h"
#include "controls/ZvScrollBox.h"

#include <tuple>

namespace {

// Designed client size: the form's outer 555 x 432 less its frame, and the
// smallest outer size 280 x 390 likewise.
constexpr QSize designedClientSize(547, 405);
constexpr QSize smallestClientSize(272, 363);
constexpr int rightPanelWidth = 109;
constexpr int rulerBand = 33; // the rulers' visible strip above and left of the image
constexpr int statusHeight = 19;
// The status panels' designed widths; the last one takes the rest of the bar.
constexpr int statusWidths[3] = {200, 100, 0};
constexpr int minZoom = 10; // percent
constexpr int maxZoom = 500;

QFrame *makePanel(QWidget *parent, const char *name, QFrame::Shadow bevel = QFrame::Plain)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    if (bevel != QFrame::Plain)
        panel->setFrameStyle(QFrame::Panel | bevel);
    return panel;
}

template <class W>
W *place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

void fillWithShadowColour(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A button bound to an action takes its caption, image and enabled state.
void bindToAction(QPushButton *button, QAction *action)
{
    const auto follow = [button, action] {
        button->setText(action->text());
        button->setIcon(action->icon());
        button->setEnabled(action->isEnabled());
    };
    follow();
    QObject::connect(action, &QAction::changed, button, follow);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

QScrollArea *makeRulerBox(QWidget *parent, const char *name, QWidget *&content)
{
    auto *box = new QScrollArea(parent);
    box->setObjectName(QLatin1String(name));
    box->setFrameShape(QFrame::NoFrame);
    box->setWidgetResizable(false);
    box->setFocusPolicy(Qt::NoFocus);
    content = new QWidget;
    content->resize(800, 800); // the designed range, until a picture sets it
    box->setWidget(content);
    return box;
}

// The rulers' stored properties, applied in stored order while loading, so
// positions are taken as they are and the designed bounds stay.
void loadRulerProperties(TzvRangeSlider *ruler, TzvOrientation orientation)
{
    ruler->beginLoading();
    ruler->SetMin(0);
    ruler->SetMax(10);
    ruler->SetMinPosition(0);
    ruler->SetMaxPosition(10);
    ruler->SetOrientation(orientation);
    ruler->endLoading();
}

struct RulerStripNames
{
    const char *panel;
    const char *box;
    const char *ruler;
};

// A ruler strip: a panel in the shadow colour, the scroll box in it that
// moves the ruler with the image (its bar across the ruler never shows), and
// the ruler in the box's content. Returns panel, box, content and ruler.
std::tuple<QWidget *, QScrollArea *, QWidget *, TzvRangeSlider *>
makeRulerStrip(QWidget *parent, RulerStripNames names, TzvOrientation orientation, QSize rulerSize)
{
    QFrame *panel = makePanel(parent, names.panel);
    fillWithShadowColour(panel);
    QWidget *content = nullptr;
    QScrollArea *box = makeRulerBox(panel, names.box, content);
    if (orientation == rsHorizontal)
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    else
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *ruler = new TzvRangeSlider(content);
    ruler->setObjectName(QLatin1String(names.ruler));
    ruler->setGeometry(QRect(QPoint(0, 0), rulerSize));
    loadRulerProperties(ruler, orientation);
    return {panel, box, content, ruler};
}

// Names a screen reader gives the rulers and the arrow-only nudge buttons; nothing visible.
void nameForScreenReaders(TScalvernF &form)
{
    form.HorizRS->setAccessibleName(QObject::tr("Left and right edges"));
    form.VertRS->setAccessibleName(QObject::tr("Top and bottom edges"));
    const std::pair<QToolButton *, const char *> nudges[] = {
        {form.TopTSB, "Move top edge up"},       {form.TopBSB, "Move top edge down"},
        {form.BottomTSB, "Move bottom edge up"}, {form.BottomBSB, "Move bottom edge down"},
        {form.LeftLSB, "Move left edge left"},   {form.LeftRSB, "Move left edge right"},
        {form.RightLSB, "Move right edge left"}, {form.RightRSB, "Move right edge right"},
    };
    for (const auto &[button, name] : nudges)
        button->setAccessibleName(QObject::tr(name));
    form.HorizRS->setThumbNames(QObject::tr("Left edge"), QObject::tr("Right edge"));
    form.VertRS->setThumbNames(QObject::tr("Top edge"), QObject::tr("Bottom edge"));
    form.TextSB->setAccessibleName(QObject::tr("Picture"));
    // A label beside a control names it for a screen reader.
    form.ZoomL->setBuddy(form.ImgZoomSE);
    form.Label1->setBuddy(form.JpgQualTB);
}

} // namespace

TScalvernF::TScalvernF(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ScalvernF"));
    setWindowTitle(QStringLiteral("Scalvern"));
    setWindowIcon(applicationIcon());
    m_decoder = new PictureDecoder(this);
    m_cancelLoad = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_cancelLoad->setEnabled(false);
    connect(m_cancelLoad, &QShortcut::activated, m_decoder, &PictureDecoder::Cancel);
    CreateActions();
    CreateControls();
    CreateDialogs();
    CreateRepeatMenu();
    resize(designedClientSize);
    setMinimumSize(smallestClientSize);
    setAcceptDrops(true); // one picture file dropped on the window opens it
    FormCreate();
}

TScalvernF::~TScalvernF() = default;

void TScalvernF::SetTextureViewer(TTextureViewerF *viewer)
{
    m_viewer = viewer;
}

void TScalvernF::CreateActions()
{
    struct ActionRow { QAction *&action; const char *name; const char *caption; TGlyph image; void (TScalvernF::*handler)(QObject *); };
    const ActionRow rows[] = {
        {OpenA, "OpenA", "&Open", TGlyph::Open, &TScalvernF::OpenAExecute},
        {SaveA, "SaveA", "&Save", TGlyph::Save, &TScalvernF::SaveAExecute},
        {ExitA, "ExitA", "E&xit", TGlyph::Exit, &TScalvernF::ExitAExecute},
        {TextureViewA, "TextureViewA", "&View", TGlyph::View, &TScalvernF::TextureViewAExecute},
        {AboutA, "AboutA", "&About", TGlyph::About, &TScalvernF::AboutAExecute},
    };
    for (const ActionRow &s : rows) {
        QAction *action = new QAction(glyphIcon(s.image), QLatin1String(s.caption), this);
        action->setObjectName(QLatin1String(s.name));
        connect(action, &QAction::triggered, this, guarded(this, s.handler, action));
        s.action = action;
    }
}

void TScalvernF::CreateControls()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(m_client);
    m_client->installEventFilter(this);

    CreateCommandPanel();
    CreatePictureArea();
    CreateStatusBar();

    // The order Tab walks through the controls.
    QWidget *const order[] = {OpenBB, CloseBB, AboutBB, ImgZoomSE, TextureViewBB, SaveBB,
                              JpgQualTB, ReloadBB, TextSB, HorizRS, VertRS};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    nameForScreenReaders(*this);
}

// The right-hand panel with the commands.
void TScalvernF::CreateCommandPanel()
{
    Panel1 = makePanel(m_client, "Panel1", QFrame::Sunken);
    OpenBB = place(new QPushButton(Panel1), "OpenBB", 3, 3, 100, 25);
    bindToAction(OpenBB, OpenA);
    ReloadBB = place(new QPushButton(glyphIcon(TGlyph::Reload), QStringLiteral("&Reload"), Panel1),
                     "ReloadBB", 4, 35, 99, 25);
    connect(ReloadBB, &QPushButton::clicked, this, guarded(this, &TScalvernF::ReloadBBClick, ReloadBB));

    Panel3 = place(new QWidget(Panel1), "Panel3", 10, 64, 87, 32);
    ZoomL = new QLabel(QStringLiteral("Zoom %"), Panel3);
    ZoomL->setObjectName(QStringLiteral("ZoomL"));
    ZoomL->move(0, 9);
    ZoomL->adjustSize();
    ImgZoomSE = place(new TZoomSpinEdit(Panel3), "ImgZoomSE", 43, 5, 44, 22);
    ImgZoomSE->setRange(minZoom, maxZoom);
    ImgZoomSE->setSingleStep(5);
    ImgZoomSE->setValue(10);
    ImgZoomSE->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    connect(ImgZoomSE, &TZoomSpinEdit::Changed, this, guarded(this, &TScalvernF::ImgZoomSEChange, ImgZoomSE));

    TextureViewBB = place(new QPushButton(Panel1), "TextureViewBB", 3, 98, 100, 25);
    bindToAction(TextureViewBB, TextureViewA);

    ControlP = place(makePanel(Panel1, "ControlP", QFrame::Raised), "ControlP", 1, 128, 106, 106);
    struct Nudge { QToolButton *&button; const char *name; int left, top; Qt::ArrowType arrow; };
    const Nudge nudges[] = {
        {TopTSB, "TopTSB", 44, 1, Qt::UpArrow},        {TopBSB, "TopBSB", 44, 21, Qt::DownArrow},
        {BottomTSB, "BottomTSB", 44, 64, Qt::UpArrow}, {BottomBSB, "BottomBSB", 44, 84, Qt::DownArrow},
        {LeftLSB, "LeftLSB", 3, 42, Qt::LeftArrow},    {LeftRSB, "LeftRSB", 23, 42, Qt::RightArrow},
        {RightLSB, "RightLSB", 65, 42, Qt::LeftArrow}, {RightRSB, "RightRSB", 85, 42, Qt::RightArrow},
    };
    for (const Nudge &n : nudges) {
        QToolButton *button = place(new QToolButton(ControlP), n.name, n.left, n.top, 20, 20);
        button->setArrowType(n.arrow);
        button->setFocusPolicy(Qt::NoFocus); // a nudge leaves the keyboard focus where it was
        button->setAutoRaise(false);
        connect(button, &QToolButton::clicked, this, guarded(this, &TScalvernF::ControlSBClick, button));
        n.button = button;
    }

    Label1 = new QLabel(QStringLiteral("JPG quality"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(4, 240);
    Label1->adjustSize();
    QualityL = new QLabel(QStringLiteral("QualityL"), Panel1);
    QualityL->setObjectName(QStringLiteral("QualityL"));
    QualityL->move(63, 240);
    QualityL->adjustSize();
    JpgQualTB = place(new QSlider(Qt::Horizontal, Panel1), "JpgQualTB", 1, 256, 101, 32);
    JpgQualTB->setRange(1, 100);
    JpgQualTB->setPageStep(10);
    JpgQualTB->setTickInterval(10);
    JpgQualTB->setTickPosition(QSlider::TicksBelow);
    JpgQualTB->setValue(1);
    connect(JpgQualTB, &QSlider::valueChanged, this, guarded(this, &TScalvernF::JpgQualTBChange, JpgQualTB));

    SaveBB = place(new QPushButton(Panel1), "SaveBB", 3, 288, 100, 25);
    bindToAction(SaveBB, SaveA);

    Panel2 = makePanel(Panel1, "Panel2");
    AboutBB = place(new QPushButton(Panel2), "AboutBB", 2, 8, 100, 25);
    bindToAction(AboutBB, AboutA);
    CloseBB = place(new QPushButton(Panel2), "CloseBB", 2, 38, 100, 25);
    bindToAction(CloseBB, ExitA);
}

// The picture area: rulers above and left, the zoomed image below and right.
void TScalvernF::CreatePictureArea()
{
    MainScalvernPanel = makePanel(m_client, "MainScalvernPanel");
    Panel7 = makePanel(MainScalvernPanel, "Panel7");

    std::tie(HorizP, HorizSB, m_horizContent, HorizRS) =
        makeRulerStrip(Panel7, {"HorizP", "HorizSB", "HorizRS"}, rsHorizontal, QSize(313, 32));
    std::tie(VertP, VertSB, m_vertContent, VertRS) =
        makeRulerStrip(Panel7, {"VertP", "VertSB", "VertRS"}, rsVertical, QSize(50, 225));

    for (TzvRangeSlider *ruler : {HorizRS, VertRS}) {
        ruler->OnMinPosChange = guarded(this, &TScalvernF::RSSomethingChange);
        ruler->OnMaxPosChange = guarded(this, &TScalvernF::RSSomethingChange);
        ruler->OnChange = guarded(this, &TScalvernF::RSReflectChanges);
        ruler->OnGetRullerLength = guarded(this, &TScalvernF::RSGetRullerLength);
        ruler->OnBeforeChange = guarded(this, &TScalvernF::RSStoreOldValues);
    }

    TextSB = new TzvScrollBox(Panel7);
    TextSB->setObjectName(QStringLiteral("TextSB"));
    TextSB->setFrameShape(QFrame::NoFrame);
    TextSB->setWidgetResizable(false);
    m_textContent = new QWidget;
    m_textContent->setObjectName(QStringLiteral("TextSBContent"));
    TextSB->setWidget(m_textContent);
    fillWithShadowColour(TextSB->viewport());
    fillWithShadowColour(m_textContent);
    TextSB->OnScroll = guarded(this, &TScalvernF::TextSBScroll);
    Image = new TZoomImage(m_textContent);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(49, 57, 296, 240);
}

// The status bar: panels of 200, 100 and the rest.
void TScalvernF::CreateStatusBar()
{
    StatusB = new QStatusBar(this);
    StatusB->setObjectName(QStringLiteral("StatusB"));
    StatusB->setFixedHeight(statusHeight);
    StatusB->setSizeGripEnabled(true);
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(StatusB);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText); // a file name with "<b>" shows as it is
        // A panel keeps its designed width unless its text needs more: cutting
        // "8000 2800 5600" short would show a wrong edge. It grows to its text
        // as long as the bar has room, taking it from the last panel, and comes
        // back to the designed width at the least, so the window's smallest
        // size stays what it was.
        if (statusWidths[i])
            panel->setMinimumWidth(statusWidths[i]);
        StatusB->addWidget(panel, statusWidths[i] ? 0 : 1);
        StatusPanels[i] = panel;
    }
    setStatusBar(StatusB);
}

// The whole text is also the panel's tooltip, for when the window is too
// narrow to show it.
void TScalvernF::SetStatusText(int panel, const QString &text)
{
    StatusPanels[panel]->setText(text);
    StatusPanels[panel]->setToolTip(text);
}

void TScalvernF::CreateDialogs()
{
    OpenPictureD = new TPictureDialog(this, QFileDialog::AcceptOpen);
    OpenPictureD->setObjectName(QStringLiteral("OpenPictureD"));
    OpenPictureD->SetFilter(pictureFilter());

    SavePictureD = new TPictureDialog(this, QFileDialog::AcceptSave);
    SavePictureD->setObjectName(QStringLiteral("SavePictureD"));
    SavePictureD->setDefaultSuffix(QStringLiteral("jpg"));
    SavePictureD->SetFilter(pictureFilter());
    SavePictureD->SetFilterIndex(2);
}

// Panels aligned to the right, bottom and client, and the picture area's
// anchors, as the window is designed.
void TScalvernF::LayoutClient()
{
    const int w = m_client->width();
    const int h = m_client->height();
    Panel1->setGeometry(w - rightPanelWidth, 0, rightPanelWidth, h);
    const QRect inner = Panel1->contentsRect();
    Panel2->setGeometry(inner.left(), inner.bottom() + 1 - 65, inner.width(), 65);

    MainScalvernPanel->setGeometry(0, 0, std::max(0, w - rightPanelWidth), h);
    Panel7->setGeometry(MainScalvernPanel->rect());
    const int pw = Panel7->width();
    const int ph = Panel7->height();
    // Designed at 438 x 386: the ruler strips and the image keep a 1-pixel right margin.
    const int areaWidth = std::max(0, pw - rulerBand - 1);
    const int areaHeight = std::max(0, ph - rulerBand);
    HorizP->setGeometry(rulerBand, 0, areaWidth, rulerBand);
    HorizSB->setGeometry(0, 0, areaWidth, 50);
    VertP->setGeometry(0, rulerBand, rulerBand, areaHeight);
    VertSB->setGeometry(0, 0, 49, areaHeight);
    TextSB->setGeometry(rulerBand, rulerBand, areaWidth, areaHeight);
}

bool TScalvernF::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client && event->type() == QEvent::Resize)
        LayoutClient();
    if ((event->type() == QEvent::ContextMenu || event->type() == QEvent::KeyPress) && watched->isWidgetType()
        && RepeatMenuEvent(static_cast<QWidget *>(watched), event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void TScalvernF::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Guarded([&] { FormResize(); });
}

void TScalvernF::FormCreate()
{
    SetPictureLoaded(false);
    Image->Render(QImage(), QSize(0, 0));
    JpgQualTB->setValue(75);
}

void TScalvernF::FormResize()
{
    LayoutClient();
    TextSBScroll(this);
}

void TScalvernF::ExitAExecute(QObject *)
{
    close();
}

void TScalvernF::AboutAExecute(QObject *)
{
    TAboutF AboutF(this);
    AboutF.exec();
}

QString TScalvernF::StatusText(int panel) const
{
    return StatusPanels[panel]->text();
}

// Switches the window between its two states; FileName already says which.
void TScalvernF::SetPictureLoaded(bool value)
{
    if (value) {
        ShowPictureName();
        SelectMiddleThird();
    } else {
        ResetView();
    }
    UpdateActions();
}

// No picture: empty status, the zoom back at 100 and no scroll ranges.
void TScalvernF::ResetView()
{
    SetStatusText(0, QString());
    SetStatusText(1, QString());
    SetZoom(100);
    ClearTextRanges();
}

void TScalvernF::ShowPictureName()
{
    const QString name = m_fileName.mid(m_fileName.lastIndexOf(QRegularExpression(QStringLiteral("[/\\\\:]"))) + 1);
    // The name goes in as it is: formatting text that already holds it
    // would read a "%1" in the name as a place for the next number.
    SetStatusText(0, name + QStringLiteral(" %1 x %2").arg(m_masterPicture.width()).arg(m_masterPicture.height()));
}

namespace {

// A ruler whose lower edge lies beyond the new upper one takes its lower edge
// first, so both end exactly where they should.
void placeEdges(TzvRangeSlider *ruler, int lower, int upper)
{
    if (ruler->MinPosition() > upper) {
        ruler->SetMinPosition(lower);
        ruler->SetMaxPosition(upper);
    } else {
        ruler->SetMaxPosition(upper);
        ruler->SetMinPosition(lower);
    }
}

} // namespace

void TScalvernF::SelectMiddleThird()
{
    const int q = m_masterPicture.width() / 3;
    const int r = m_masterPicture.height() / 3;
    placeEdges(HorizRS, q, q * 2);
    placeEdges(VertRS, r, r * 2);
}

// Every command that needs a picture, switched in one place and in this order;
// the buttons bound to the actions follow them.
void TScalvernF::UpdateActions()
{
    const bool loaded = !m_fileName.isEmpty();
    QWidget *const controls[] = {ZoomL, ImgZoomSE, TopTSB, TopBSB, BottomTSB, BottomBSB,
                                 LeftLSB, LeftRSB, RightLSB, RightRSB};
    for (QWidget *control : controls)
        control->setEnabled(loaded);
    TextureViewA->setEnabled(loaded);
    SaveA->setEnabled(loaded);
}

// Scroll ranges of 0: the bars go and the content returns to its origin, but
// the image keeps showing what it showed (after a failed load, say), cut at
// the box's edges. A content as large as the box has exactly those ranges.
void TScalvernF::ClearTextRanges()
{
    TextSB->setWidgetResizable(true);
    TextSBScroll(this);
}

// ---- Loading and the zoomed view

void TScalvernF::ProcessPendingEvents()
{
    // Repaints and queued work run; user input waits, so a click cannot start
    // a second load or zoom inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TScalvernF::ShowProgress(const QString &text)
{
    SetStatusText(2, text);
    ProcessPendingEvents();
}

void TScalvernF::OpenAExecute(QObject *)
{
    // A new Open ends the load under way, which fails as a cancelled one
    // does; the dialog comes once that load has unwound.
    if (m_decoder->Running()) {
        m_decoder->Cancel();
        OpenWhenIdle();
        return;
    }
    if (OpenPictureD->Execute())
        LoadFile(OpenPictureD->FileName());
}

void TScalvernF::ReloadBBClick(QObject *)
{
    if (!m_fileName.isEmpty())
        OpenPicture(m_fileName);
}

void TScalvernF::LoadFile(const QString &name)
{
    if (name != m_fileName)
        OpenPicture(name);
}

// Loads the picture even when it is the one already loaded. The name is a copy:
// the window's own FileName is cleared first.
void TScalvernF::OpenPicture(QString name)
{
    m_fileName.clear();
    SetPictureLoaded(false);
    if (name.isEmpty())
        return;
    const TBusyCursor busy;
    ShowProgress(QStringLiteral("Loading file ..."));
    const auto finish = qScopeGuard([this] { ShowProgress(QString()); });
    {
        if (m_viewer)
            m_viewer->SetBusy(true);
        const auto unlock = qScopeGuard([this] {
            if (m_viewer)
                m_viewer->SetBusy(false);
        });
        // A load that fails after the name was taken still ends in the
        // no-picture state, so the disabled controls and FileName agree.
        auto forget = qScopeGuard([this] {
            if (!m_fileName.isEmpty()) {
                m_fileName.clear();
                SetPictureLoaded(false);
            }
        });
        QImage picture = ReadPictureFile(name);
        if (picture.isNull())
            return; // cancelled: the window stays without a picture, as after a failure
        m_masterPicture = std::move(picture);
        m_fileName = std::move(name);
        RenderView();
        SetPictureLoaded(true);
        UpdateSelection();
        forget.dismiss();
    }
    // The viewer shown already takes the new picture where it stands: raising
    // or activating it would send the user's next keys to it.
    if (m_viewer && m_viewer->isVisible())
        HandOverToViewer();
    AlignImage();
}

// The decoder helper reads the file while this window goes on with all its
// events: it repaints and shows the status text, Escape and a new Open end
// the helper (the other picture commands are disabled while no picture is
// loaded, and drops are refused while the busy cursor shows). A null
// picture means the load was cancelled.
QImage TScalvernF::ReadPictureFile(const QString &name)
{
    m_cancelLoad->setEnabled(true);
    const auto done = qScopeGuard([this] { m_cancelLoad->setEnabled(false); });
    return m_decoder->Load(name);
}

void TScalvernF::OpenWhenIdle()
{
    if (TBusyCursor::active()) {
        QTimer::singleShot(0, this, guarded([this] { OpenWhenIdle(); }));
        return;
    }
    OpenAExecute(this);
}

void TScalvernF::RenderView()
{
    if (m_fileName.isEmpty())
        return;
    // Events run inside this render (a zoom step of the spin box's auto-repeat,
    // say) may start another one, which draws everything afresh at the newer
    // zoom; this one then stops where it finds it has been overtaken, so image,
    // rulers and ranges are not left at two different zooms.
    const unsigned serial = ++m_renders;
    const auto overtaken = [this, serial] { return serial != m_renders; };
    const TBusyCursor busy;
    ShowProgress(QStringLiteral("Updating ..."));
    const auto finish = qScopeGuard([this] { ShowProgress(QString()); });
    if (overtaken())
        return;
    // Until Render below the image still stands for the old zoom. The rulers'
    // change events let pending paints run in between (scroll positions pulled
    // back by the new ranges expose parts of it); sampling a large picture for
    // a view about to be replaced would cost as much as the real repaint.
    Image->setUpdatesEnabled(false);
    const auto resume = qScopeGuard([this] { Image->setUpdatesEnabled(true); });

    const int w = m_masterPicture.width();
    const int h = m_masterPicture.height();
    const QSize zoomed(zoomedLength(w, m_zoomFactor), zoomedLength(h, m_zoomFactor));
    SetStatusText(1, QStringLiteral("%1 x %2").arg(zoomed.width()).arg(zoomed.height()));

    // The track origins are read inside the rulers' scrolled content, which
    // scrolling does not move, so the layout is the same at any scroll position.
    const int trackLeft = HorizRS->x() + HorizRS->RulerRect().left();
    const int trackTop = VertRS->y() + VertRS->RulerRect().top();
    const int horizontalRange = trackLeft * 2 + zoomed.width();
    const int verticalRange = trackTop * 2 + zoomed.height();

    TextSB->setWidgetResizable(false);

    m_textContent->resize(horizontalRange, m_textContent->height());
    m_horizContent->resize(horizontalRange + 100, 50);
    HorizRS->SetMax(w);
    if (overtaken())
        return;
    m_textContent->resize(horizontalRange, verticalRange);
    m_vertContent->resize(49, verticalRange + 100);
    VertRS->SetMax(h);
    if (overtaken())
        return;

    Image->Render(m_masterPicture, zoomed);
    GuidesReset = true;
    DrawGuides();
    // A smaller range may have pulled the image's scroll positions back
    // without a user step; the rulers follow them here.
    TextSBScroll(this);
}

void TScalvernF::SetZoom(int percent)
{
    // A number typed outside the range waits in the spin edit until the field
    // is left and brings it to the nearer limit.
    if (percent == m_zoomPercent || percent < minZoom || percent > maxZoom)
        return;
    m_zoomPercent = percent;
    m_zoomFactor = percent / 100.0;
    if (ImgZoomSE->value() != m_zoomPercent)
        ImgZoomSE->setValue(m_zoomPercent);
    RenderView();
}

void TScalvernF::ImgZoomSEChange(QObject *)
{
    SetZoom(ImgZoomSE->Value());
}

// ---- The selection on the rulers

int TScalvernF::SelLeft() const { return HorizRS->MinPosition(); }
int TScalvernF::SelRight() const { return HorizRS->MaxPosition(); }
int TScalvernF::SelTop() const { return VertRS->MinPosition(); }
int TScalvernF::SelBottom() const { return VertRS->MaxPosition(); }
void TScalvernF::SetSelLeft(int value) { HorizRS->SetMinPosition(value); }
void TScalvernF::SetSelRight(int value) { HorizRS->SetMaxPosition(value); }
void TScalvernF::SetSelTop(int value) { VertRS->SetMinPosition(value); }
void TScalvernF::SetSelBottom(int value) { VertRS->SetMaxPosition(value); }

// One row per edge of the selection: the ruler and the end of it that holds
// the edge, the picture's side along that ruler, how its guide line is drawn,
// and the nudge buttons that move it away from the opposite edge (as far as
// the picture's border) and toward it.
struct TScalvernF::EdgeRow
{
    TzvRangeSlider *TScalvernF::*ruler;
    bool maxEnd;
    int (QImage::*side)() const;
    void (TZoomImage::*guide)(int pixel);
    QToolButton *TScalvernF::*outward;
    QToolButton *TScalvernF::*inward;
};

// Left, right, top, bottom: the order OldPositions keeps them in.
const TScalvernF::EdgeRow TScalvernF::edgeRows[4] = {
    {&TScalvernF::HorizRS, false, &QImage::width, &TZoomImage::XorColumn, &TScalvernF::LeftLSB, &TScalvernF::LeftRSB},
    {&TScalvernF::HorizRS, true, &QImage::width, &TZoomImage::XorColumn, &TScalvernF::RightRSB, &TScalvernF::RightLSB},
    {&TScalvernF::VertRS, false, &QImage::height, &TZoomImage::XorRow, &TScalvernF::TopTSB, &TScalvernF::TopBSB},
    {&TScalvernF::VertRS, true, &QImage::height, &TZoomImage::XorRow, &TScalvernF::BottomBSB, &TScalvernF::BottomTSB},
};

namespace {

// The nudge buttons stop an edge this many picture pixels from the opposite
// one; dragging a thumb can bring them closer.
constexpr int nudgeGap = 5;

} // namespace

int TScalvernF::EdgePosition(const EdgeRow &edge) const
{
    const TzvRangeSlider *ruler = this->*edge.ruler;
    return edge.maxEnd ? ruler->MaxPosition() : ruler->MinPosition();
}

void TScalvernF::SetEdgePosition(const EdgeRow &edge, int value)
{
    TzvRangeSlider *ruler = this->*edge.ruler;
    if (edge.maxEnd)
        ruler->SetMaxPosition(value);
    else
        ruler->SetMinPosition(value);
}

void TScalvernF::RSStoreOldValues(QObject *)
{
    for (int i = 0; i < 4; ++i)
        OldPositions[i] = EdgePosition(edgeRows[i]);
}

void TScalvernF::RSSomethingChange(QObject *, int)
{
    SetStatusText(1, QStringLiteral("%1 %2 %3 %4").arg(SelLeft()).arg(SelRight()).arg(SelTop()).arg(SelBottom()));
    DrawGuides();
}

void TScalvernF::RSReflectChanges(QObject *)
{
    UpdateSelection();
}

void TScalvernF::RSGetRullerLength(QObject *sender, int &value)
{
    if (sender == HorizRS)
        value = zoomedLength(m_masterPicture.width(), m_zoomFactor);
    else if (sender == VertRS)
        value = zoomedLength(m_masterPicture.height(), m_zoomFactor);
}

// Draws an edge's guide line at a ruler position, or removes the one there.
void TScalvernF::XorGuide(const EdgeRow &edge, int position)
{
    const TzvRangeSlider *ruler = this->*edge.ruler;
    (Image->*edge.guide)(ruler->PositionToPixel(position));
}

// Moves only the guide lines whose edge changed: the old line is drawn again
// with exclusive-or, which removes it, and the new one is drawn.
void TScalvernF::DrawGuides()
{
    int current[4];
    for (int i = 0; i < 4; ++i)
        current[i] = EdgePosition(edgeRows[i]);
    if (!GuidesReset)
        for (int i = 0; i < 4; ++i)
            if (current[i] != OldPositions[i])
                XorGuide(edgeRows[i], OldPositions[i]);
    for (int i = 0; i < 4; ++i)
        if (current[i] != OldPositions[i] || GuidesReset)
            XorGuide(edgeRows[i], current[i]);
    GuidesReset = false;
}

void TScalvernF::UpdateSelection()
{
    m_selection = QRect(SelLeft(), SelTop(), SelRight() - SelLeft(), SelBottom() - SelTop());
    ProcessPendingEvents();
    if (m_viewer && m_viewer->isVisible() && !m_viewer->Busy())
        m_viewer->SetSelection(m_selection);
}

void TScalvernF::AlignImage()
{
    Image->move(HorizRS->x() + HorizRS->RulerRect().left(), VertRS->y() + VertRS->RulerRect().top());
}

void TScalvernF::TextSBScroll(QObject *)
{
    HorizSB->horizontalScrollBar()->setValue(TextSB->horizontalScrollBar()->value());
    VertSB->verticalScrollBar()->setValue(TextSB->verticalScrollBar()->value());
}

// One picture pixel per click, away from the opposite edge up to the picture's
// border, or toward it while they are more than the gap apart.
void TScalvernF::ControlSBClick(QObject *sender)
{
    for (const EdgeRow &edge : edgeRows) {
        const int value = EdgePosition(edge);
        const TzvRangeSlider *ruler = this->*edge.ruler;
        // Away from the opposite edge is up for a ruler's max end, down for its min end.
        const int away = edge.maxEnd ? 1 : -1;
        if (sender == this->*edge.outward) {
            const int border = edge.maxEnd ? (m_masterPicture.*edge.side)() : 0;
            if (value * away < border * away)
                SetEdgePosition(edge, value + away);
            return;
        }
        if (sender == this->*edge.inward) {
            const int opposite = edge.maxEnd ? ruler->MinPosition() : ruler->MaxPosition();
            if ((value - opposite) * away > nudgeGap)
                SetEdgePosition(edge, value - away);
            return;
        }
    }
}

void TScalvernF::HandOverToViewer()
{
    m_viewer->SetPicture(m_masterPicture);
    m_viewer->SetSelection(m_selection);
}

void TScalvernF::TextureViewAExecute(QObject *)
{
    if (!m_viewer)
        return;
    HandOverToViewer();
    m_viewer->show();
    m_viewer->raise();
    m_viewer->activateWindow();
}

// ---- Dropping a file on the window

namespace {

// The one local picture file that a drop carries; empty when it carries
// anything else (several items, a folder, a URL that is not a local file, a
// file of a kind no reader takes).
QString droppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return QString();
    const QString path = QDir::cleanPath(urls.constFirst().toLocalFile());
    return QFileInfo(path).isFile() && canLoadPicture(path) ? path : QString();
}

} // namespace

// Accepts the drop as a copy, so the source keeps its file, or ignores it, so
// the cursor shows it refused before the button is let go. Nothing is taken
// while long work runs or a dialog is open. Returns the accepted file.
QString TScalvernF::AcceptFileDrop(QDropEvent *event)
{
    const bool idle = !TBusyCursor::active() && !QApplication::activeModalWidget();
    const QString name = idle && (event->possibleActions() & Qt::CopyAction) ? droppedFile(event->mimeData()) : QString();
    if (name.isEmpty()) {
        event->ignore();
        return name;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return name;
}

void TScalvernF::dragEnterEvent(QDragEnterEvent *event)
{
    AcceptFileDrop(event);
}

void TScalvernF::dragMoveEvent(QDragMoveEvent *event)
{
    AcceptFileDrop(event);
}

void TScalvernF::dropEvent(QDropEvent *event)
{
    const QString name = AcceptFileDrop(event);
    if (name.isEmpty())
        return;
    // Opened once the drop has been answered, so the file manager is not kept
    // waiting through the load or its error box.
    QTimer::singleShot(0, this, guarded([this, name] { OpenDroppedFile(name); }));
}

// A dropped file opens as if it had been chosen in the open dialog.
void TScalvernF::OpenDroppedFile(const QString &name)
{
    // Work that started after the drop was taken runs this from inside its
    // own event processing; a load must not begin in the middle of it.
    if (TBusyCursor::active())
        return;
    OpenPictureD->SetFileName(name);
    LoadFile(name);
}

// ---- Fitting the piece to the picture's repeat

void TScalvernF::CreateRepeatMenu()
{
    RepeatPM = new QMenu(this);
    RepeatPM->setObjectName(QStringLiteral("RepeatPM"));
    struct ActionRow { QAction *&action; const char *name; const char *caption; };
    const ActionRow rows[] = {
        {FitRepeatA, "FitRepeatA", "Fit piece to &repeat"},
        {FitWidthA, "FitWidthA", "Fit &width to repeat"},
        {FitHeightA, "FitHeightA", "Fit &height to repeat"},
    };
    for (const ActionRow &row : rows) {
        QAction *action = RepeatPM->addAction(QLatin1String(row.caption));
        action->setObjectName(QLatin1String(row.name));
        connect(action, &QAction::triggered, this, guarded(this, &TScalvernF::FitRepeatAExecute, action));
        row.action = action;
    }
    // Opened by the right button on the zoomed picture and the rulers, and by
    // the Menu key or Shift+F10 on the focused picture area or ruler.
    for (QWidget *source : {static_cast<QWidget *>(Image), static_cast<QWidget *>(TextSB),
                            static_cast<QWidget *>(HorizRS), static_cast<QWidget *>(VertRS)})
        source->installEventFilter(this);

    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(6000);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] {
        if (StatusPanels[2]->text() == m_notice)
            SetStatusText(2, QString());
    });
}

// Opens the repeat menu for a right click on the picture or a ruler, or for
// the menu keys on the focused picture area or ruler; true when it did.
bool TScalvernF::RepeatMenuEvent(QWidget *widget, QEvent *event)
{
    if (widget != Image && widget != TextSB && widget != HorizRS && widget != VertRS)
        return false;
    QPoint at;
    if (event->type() == QEvent::ContextMenu) {
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // The gray area around the picture has no menu of its own.
        if (widget == TextSB && menuEvent->reason() == QContextMenuEvent::Mouse)
            return false;
        at = menuEvent->reason() == QContextMenuEvent::Mouse ? menuEvent->globalPos() : QPoint();
    } else {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool menuKey = key->key() == Qt::Key_Menu && mods == Qt::NoModifier;
        const bool shiftF10 = key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier;
        if (widget == Image || !(menuKey || shiftF10))
            return false;
    }
    if (at.isNull()) {
        // From the keyboard: at the middle of what shows of the focused control.
        const QRect shown = widget->visibleRegion().boundingRect();
        at = widget->mapToGlobal((shown.isEmpty() ? widget->rect() : shown).center());
    }
    const bool loaded = !m_fileName.isEmpty();
    for (QAction *action : {FitRepeatA, FitWidthA, FitHeightA})
        action->setEnabled(loaded);
    RepeatPM->popup(at);
    event->accept();
    return true;
}

void TScalvernF::FitRepeatAExecute(QObject *sender)
{
    if (sender == FitWidthA)
        FitToRepeat(Qt::Horizontal);
    else if (sender == FitHeightA)
        FitToRepeat(Qt::Vertical);
    else
        FitToRepeat(Qt::Horizontal | Qt::Vertical);
}

void TScalvernF::FitToRepeat(Qt::Orientations directions)
{
    if (m_fileName.isEmpty())
        return;
    const QRect piece(QPoint(SelLeft(), SelTop()), QPoint(SelRight() - 1, SelBottom() - 1));
    const RepeatFit fit = findRepeat(m_masterPicture, piece, directions);
    const bool fitWidth = (directions & Qt::Horizontal) && fit.width.found;
    const bool fitHeight = (directions & Qt::Vertical) && fit.height.found;
    const int right = fit.fitted.left() + fit.fitted.width();
    const int bottom = fit.fitted.top() + fit.fitted.height();
    const bool moveRight = fitWidth && right != SelRight();
    const bool moveBottom = fitHeight && bottom != SelBottom();
    // One change, as a drag is: the horizontal ruler holds its OnChange back
    // while the bottom edge still has to move, and that move's OnChange
    // rebuilds the selection and hands it to the viewer once for both.
    if (moveRight) {
        const bool notify = HorizRS->NotifyChange();
        const auto restore = qScopeGuard([this, notify] { HorizRS->SetNotifyChange(notify); });
        HorizRS->SetNotifyChange(notify && !moveBottom);
        SetSelRight(right);
    }
    if (moveBottom)
        SetSelBottom(bottom);

    const bool missedWidth = (directions & Qt::Horizontal) && !fitWidth;
    const bool missedHeight = (directions & Qt::Vertical) && !fitHeight;
    if (missedWidth && missedHeight)
        ShowNotice(tr("No repeat found near this size"));
    else if (missedWidth)
        ShowNotice(tr("No repeat found near this width"));
    else if (missedHeight)
        ShowNotice(tr("No repeat found near this height"));
    else
        ShowNotice(QString());
}

// A short word in status panel 2, where the busy texts go; it goes again after
// a few seconds unless something else has taken the panel meanwhile.
void TScalvernF::ShowNotice(const QString &text)
{
    if (m_noticeTimer->isActive() && text.isEmpty())
        SetStatusText(2, QString());
    m_noticeTimer->stop();
    m_notice = text;
    if (text.isEmpty())
        return;
    SetStatusText(2, text);
    m_noticeTimer->start();
}

// ---- Saving

void TScalvernF::JpgQualTBChange(QObject *)
{
    QualityL->setText(QString::number(JpgQualTB->value()));
    QualityL->adjustSize();
}

void TScalvernF::SaveAExecute(QObject *)
{
    if (SavePictureD->Execute())
        SaveSelection(SavePictureD->FileName());
}

void TScalvernF::SaveSelection(const QString &name)
{
    const TBusyCursor busy;
    SaveJpeg(m_masterPicture, m_selection, JpgQualTB->value(), name);
}
