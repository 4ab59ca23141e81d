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
#include "app/PictureArea.h"
#include "app/PictureDialog.h"
#include "picture/PictureDecoder.h"
#include "picture/PictureLoader.h"
#include "picture/Seams.h"
#include "viewer/TextureViewerU.h"
#include "app/ZoomImage.h"
#include "app/ZoomSpinEdit.h"
#include "controls/ZvRangeSlider.h"
#include "controls/ZvScrollBox.h"

namespace {

// Designed client size: the form's outer 555 x 432 less its frame, and the
// smallest outer size 280 x 390 likewise.
constexpr QSize designedClientSize(547, 405);
constexpr QSize smallestClientSize(272, 363);
constexpr int rightPanelWidth = 109;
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

// Names a screen reader gives the arrow-only nudge buttons; nothing visible.
void nameForScreenReaders(TScalvernF &form)
{
    const std::pair<QToolButton *, const char *> nudges[] = {
        {form.TopTSB, "Move top edge up"},       {form.TopBSB, "Move top edge down"},
        {form.BottomTSB, "Move bottom edge up"}, {form.BottomBSB, "Move bottom edge down"},
        {form.LeftLSB, "Move left edge left"},   {form.LeftRSB, "Move left edge right"},
        {form.RightLSB, "Move right edge left"}, {form.RightRSB, "Move right edge right"},
    };
    for (const auto &[button, name] : nudges)
        button->setAccessibleName(QObject::tr(name));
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
    connect(m_cancelLoad, &QShortcut::activated, m_decoder, guarded(m_decoder, &PictureDecoder::cancel));
    createActions();
    createControls();
    createDialogs();
    createRepeatMenu();
    resize(designedClientSize);
    setMinimumSize(smallestClientSize);
    setAcceptDrops(true); // one picture file dropped on the window opens it
    FormCreate();
}

TScalvernF::~TScalvernF() = default;

void TScalvernF::setTextureViewer(TTextureViewerF *viewer)
{
    m_viewer = viewer;
}

void TScalvernF::createActions()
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

void TScalvernF::createControls()
{
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(m_client);
    m_client->installEventFilter(this);

    createCommandPanel();
    createPictureArea();
    createStatusBar();

    // The order Tab walks through the controls.
    QWidget *const order[] = {OpenBB, CloseBB, AboutBB, ImgZoomSE, TextureViewBB, SaveBB,
                              JpgQualTB, ReloadBB, TextSB, HorizRS, VertRS};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    nameForScreenReaders(*this);
}

// The right-hand panel with the commands.
void TScalvernF::createCommandPanel()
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
    connect(ImgZoomSE, &TZoomSpinEdit::changed, this, guarded(this, &TScalvernF::ImgZoomSEChange, ImgZoomSE));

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

// The picture area: rulers, scroll boxes and the zoomed image.
void TScalvernF::createPictureArea()
{
    MainScalvernPanel = makePanel(m_client, "MainScalvernPanel");
    m_area = new TPictureArea(MainScalvernPanel);
    Panel7 = m_area;
    static_cast<TPictureAreaParts &>(*this) = *m_area;
    // The area answers OnBeforeChange and OnGetRullerLength itself.
    for (TzvRangeSlider *ruler : {HorizRS, VertRS}) {
        ruler->OnMinPosChange = guarded(this, &TScalvernF::RSSomethingChange);
        ruler->OnMaxPosChange = guarded(this, &TScalvernF::RSSomethingChange);
        ruler->OnChange = guarded(this, &TScalvernF::RSReflectChanges);
    }
}

// The status bar: panels of 200, 100 and the rest.
void TScalvernF::createStatusBar()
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
void TScalvernF::setStatusText(int panel, const QString &text)
{
    StatusPanels[panel]->setText(text);
    StatusPanels[panel]->setToolTip(text);
}

void TScalvernF::createDialogs()
{
    OpenPictureD = new TPictureDialog(this, QFileDialog::AcceptOpen);
    OpenPictureD->setObjectName(QStringLiteral("OpenPictureD"));
    OpenPictureD->setFilter(pictureFilter());

    SavePictureD = new TPictureDialog(this, QFileDialog::AcceptSave);
    SavePictureD->setObjectName(QStringLiteral("SavePictureD"));
    SavePictureD->setDefaultSuffix(QStringLiteral("jpg"));
    SavePictureD->setFilter(pictureFilter());
    SavePictureD->setFilterIndex(2);
}

// Panels aligned to the right, bottom and client, and the picture area's
// anchors, as the window is designed.
void TScalvernF::layoutClient()
{
    const int w = m_client->width();
    const int h = m_client->height();
    Panel1->setGeometry(w - rightPanelWidth, 0, rightPanelWidth, h);
    const QRect inner = Panel1->contentsRect();
    Panel2->setGeometry(inner.left(), inner.bottom() + 1 - 65, inner.width(), 65);

    MainScalvernPanel->setGeometry(0, 0, std::max(0, w - rightPanelWidth), h);
    Panel7->setGeometry(MainScalvernPanel->rect());
}

bool TScalvernF::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client && event->type() == QEvent::Resize)
        layoutClient();
    if ((event->type() == QEvent::ContextMenu || event->type() == QEvent::KeyPress) && watched->isWidgetType()
        && repeatMenuEvent(static_cast<QWidget *>(watched), event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void TScalvernF::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    runGuarded([&] { FormResize(); });
}

void TScalvernF::FormCreate()
{
    SetPictureLoaded(false);
    Image->showPicture(QImage(), QSize(0, 0));
    JpgQualTB->setValue(75);
}

void TScalvernF::FormResize()
{
    layoutClient();
    m_area->TextSBScroll(this);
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

QString TScalvernF::statusText(int panel) const
{
    return StatusPanels[panel]->text();
}

// Switches the window between its two states; FileName already says which.
void TScalvernF::SetPictureLoaded(bool value)
{
    if (value) {
        showPictureName();
        selectMiddleThird();
    } else {
        resetView();
    }
    updateActions();
}

// No picture: empty status, the zoom back at 100 and no scroll ranges.
void TScalvernF::resetView()
{
    setStatusText(0, QString());
    setStatusText(1, QString());
    SetZoom(100);
    m_area->clearScrollRanges();
}

void TScalvernF::showPictureName()
{
    const QString name = m_fileName.mid(m_fileName.lastIndexOf(QRegularExpression(QStringLiteral("[/\\\\:]"))) + 1);
    // The name goes in as it is: formatting text that already holds it
    // would read a "%1" in the name as a place for the next number.
    setStatusText(0, name + QStringLiteral(" %1 x %2").arg(m_masterPicture.width()).arg(m_masterPicture.height()));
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

void TScalvernF::selectMiddleThird()
{
    const int q = m_masterPicture.width() / 3;
    const int r = m_masterPicture.height() / 3;
    placeEdges(HorizRS, q, q * 2);
    placeEdges(VertRS, r, r * 2);
}

// Every command that needs a picture, switched in one place and in this order;
// the buttons bound to the actions follow them.
void TScalvernF::updateActions()
{
    const bool loaded = !m_fileName.isEmpty();
    QWidget *const controls[] = {ZoomL, ImgZoomSE, TopTSB, TopBSB, BottomTSB, BottomBSB,
                                 LeftLSB, LeftRSB, RightLSB, RightRSB};
    for (QWidget *control : controls)
        control->setEnabled(loaded);
    TextureViewA->setEnabled(loaded);
    SaveA->setEnabled(loaded);
}

// ---- Loading and the zoomed view

void TScalvernF::processPendingEvents()
{
    // Repaints and queued work run; user input waits, so a click cannot start
    // a second load or zoom inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TScalvernF::ShowProgress(const QString &text)
{
    setStatusText(2, text);
    processPendingEvents();
}

void TScalvernF::OpenAExecute(QObject *)
{
    // A new Open ends the load under way, which fails as a cancelled one
    // does; the dialog comes once that load has unwound.
    if (m_decoder->running()) {
        m_decoder->cancel();
        openWhenIdle();
        return;
    }
    if (OpenPictureD->execute())
        LoadFile(OpenPictureD->fileName());
}

void TScalvernF::ReloadBBClick(QObject *)
{
    if (!m_fileName.isEmpty())
        openPicture(m_fileName);
}

void TScalvernF::LoadFile(const QString &name)
{
    if (name != m_fileName)
        openPicture(name);
}

// Loads the picture even when it is the one already loaded. The name is a copy:
// the window's own FileName is cleared first.
void TScalvernF::openPicture(QString name)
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
        QImage picture = readPictureFile(name);
        if (picture.isNull())
            return; // cancelled: the window stays without a picture, as after a failure
        m_masterPicture = std::move(picture);
        m_area->setPicture(m_masterPicture);
        m_fileName = std::move(name);
        RenderView();
        SetPictureLoaded(true);
        UpdateSelection();
        forget.dismiss();
    }
    // The viewer shown already takes the new picture where it stands: raising
    // or activating it would send the user's next keys to it.
    if (m_viewer && m_viewer->isVisible())
        handOverToViewer();
    m_area->AlignImage();
}

// The decoder helper reads the file while this window goes on with all its
// events: it repaints and shows the status text, Escape and a new Open end
// the helper (the other picture commands are disabled while no picture is
// loaded, and drops are refused while the busy cursor shows). A null
// picture means the load was cancelled.
QImage TScalvernF::readPictureFile(const QString &name)
{
    m_cancelLoad->setEnabled(true);
    const auto done = qScopeGuard([this] { m_cancelLoad->setEnabled(false); });
    return m_decoder->load(name);
}

void TScalvernF::openWhenIdle()
{
    if (TBusyCursor::active()) {
        QTimer::singleShot(0, this, guarded([this] { openWhenIdle(); }));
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
    const QSize zoomed = m_area->zoomedSize();
    setStatusText(1, QStringLiteral("%1 x %2").arg(zoomed.width()).arg(zoomed.height()));
    m_area->showZoomed(overtaken);
}

void TScalvernF::SetZoom(int percent)
{
    // A number typed outside the range waits in the spin edit until the field
    // is left and brings it to the nearer limit.
    if (percent == ZoomPercent() || percent < minZoom || percent > maxZoom)
        return;
    m_area->setZoom(percent);
    if (ImgZoomSE->value() != percent)
        ImgZoomSE->setValue(percent);
    RenderView();
}

int TScalvernF::ZoomPercent() const
{
    return m_area->zoomPercent();
}

double TScalvernF::ZoomFactor() const
{
    return m_area->zoomFactor();
}

void TScalvernF::ImgZoomSEChange(QObject *)
{
    SetZoom(ImgZoomSE->typedValue());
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

void TScalvernF::RSSomethingChange(QObject *, int)
{
    setStatusText(1, QStringLiteral("%1 %2 %3 %4").arg(SelLeft()).arg(SelRight()).arg(SelTop()).arg(SelBottom()));
    m_area->DrawGuides();
}

void TScalvernF::RSReflectChanges(QObject *)
{
    UpdateSelection();
}

void TScalvernF::UpdateSelection()
{
    m_selection = QRect(SelLeft(), SelTop(), SelRight() - SelLeft(), SelBottom() - SelTop());
    processPendingEvents();
    if (m_viewer && m_viewer->isVisible() && !m_viewer->Busy())
        m_viewer->SetSelection(m_selection);
}

namespace {

// Which edge each nudge button moves, and whether away from the opposite edge.
struct NudgeRow
{
    QToolButton *TScalvernF::*button;
    TPictureArea::Edge edge;
    bool outward;
};

constexpr NudgeRow nudgeRows[] = {
    {&TScalvernF::LeftLSB, TPictureArea::Edge::Left, true},     {&TScalvernF::LeftRSB, TPictureArea::Edge::Left, false},
    {&TScalvernF::RightRSB, TPictureArea::Edge::Right, true},   {&TScalvernF::RightLSB, TPictureArea::Edge::Right, false},
    {&TScalvernF::TopTSB, TPictureArea::Edge::Top, true},       {&TScalvernF::TopBSB, TPictureArea::Edge::Top, false},
    {&TScalvernF::BottomBSB, TPictureArea::Edge::Bottom, true}, {&TScalvernF::BottomTSB, TPictureArea::Edge::Bottom, false},
};

} // namespace

// One picture pixel per click; the area keeps the edges within the picture
// and apart.
void TScalvernF::ControlSBClick(QObject *sender)
{
    for (const NudgeRow &row : nudgeRows)
        if (sender == this->*row.button) {
            m_area->nudge(row.edge, row.outward);
            return;
        }
}

void TScalvernF::handOverToViewer()
{
    m_viewer->SetPicture(m_masterPicture);
    m_viewer->SetSelection(m_selection);
}

void TScalvernF::TextureViewAExecute(QObject *)
{
    if (!m_viewer)
        return;
    handOverToViewer();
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
QString TScalvernF::acceptFileDrop(QDropEvent *event)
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
    acceptFileDrop(event);
}

void TScalvernF::dragMoveEvent(QDragMoveEvent *event)
{
    acceptFileDrop(event);
}

void TScalvernF::dropEvent(QDropEvent *event)
{
    const QString name = acceptFileDrop(event);
    if (name.isEmpty())
        return;
    // Opened once the drop has been answered, so the file manager is not kept
    // waiting through the load or its error box.
    QTimer::singleShot(0, this, guarded([this, name] { openDroppedFile(name); }));
}

// A dropped file opens as if it had been chosen in the open dialog.
void TScalvernF::openDroppedFile(const QString &name)
{
    // Work that started after the drop was taken runs this from inside its
    // own event processing; a load must not begin in the middle of it.
    if (TBusyCursor::active())
        return;
    OpenPictureD->setFileName(name);
    LoadFile(name);
}

// ---- Fitting the piece to the picture's repeat

void TScalvernF::createRepeatMenu()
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
    connect(m_noticeTimer, &QTimer::timeout, this, guarded([this] {
        if (StatusPanels[2]->text() == m_notice)
            setStatusText(2, QString());
    }));
}

// Opens the repeat menu for a right click on the picture or a ruler, or for
// the menu keys on the focused picture area or ruler; true when it did.
bool TScalvernF::repeatMenuEvent(QWidget *widget, QEvent *event)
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
        fitToRepeat(Qt::Horizontal);
    else if (sender == FitHeightA)
        fitToRepeat(Qt::Vertical);
    else
        fitToRepeat(Qt::Horizontal | Qt::Vertical);
}

void TScalvernF::fitToRepeat(Qt::Orientations directions)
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
        showNotice(tr("No repeat found near this size"));
    else if (missedWidth)
        showNotice(tr("No repeat found near this width"));
    else if (missedHeight)
        showNotice(tr("No repeat found near this height"));
    else
        showNotice(QString());
}

// A short word in status panel 2, where the busy texts go; it goes again after
// a few seconds unless something else has taken the panel meanwhile.
void TScalvernF::showNotice(const QString &text)
{
    if (m_noticeTimer->isActive() && text.isEmpty())
        setStatusText(2, QString());
    m_noticeTimer->stop();
    m_notice = text;
    if (text.isEmpty())
        return;
    setStatusText(2, text);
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
    if (SavePictureD->execute())
        saveSelection(SavePictureD->fileName());
}

void TScalvernF::saveSelection(const QString &name)
{
    const TBusyCursor busy;
    saveJpeg(m_masterPicture, m_selection, JpgQualTB->value(), name);
}
