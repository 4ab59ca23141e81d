#include "about/AboutU.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>

#include "controls/ErrorBox.h"

namespace {

// Designed sizes: the client area, and the outer size with the frame, which
// is what gets centred on the screen.
constexpr QSize clientSize(342, 116);
constexpr QSize outerSize(350, 143);

// A link is opened with at most its first 79 characters.
constexpr int maxLinkLength = 79;

// The program's own sans serif, as the other windows show it, at the size
// the box asks for.
QFont sansFont(int pixels, bool bold = false)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont titleFont()
{
    QFont font = sansFont(27, true);
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    return font;
}

// On the button-face form a label would draw in the button-text colour;
// these draw in the window-text colour, or the one given.
void setTextColour(QLabel *label, const QColor &colour = QColor())
{
    label->setForegroundRole(QPalette::WindowText);
    if (!colour.isValid())
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

void TClickLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    event->accept();
}

void TClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    event->accept();
    // A release dragged off the label is no click.
    if (rect().contains(event->position().toPoint()) && OnClick)
        OnClick(this);
}

std::function<bool(const QUrl &)> TAboutF::urlOpener = [](const QUrl &url) {
    return QDesktopServices::openUrl(url);
};

TAboutF::TAboutF(QWidget *owner)
    : QDialog(owner, Qt::Window)
{
    setObjectName(QStringLiteral("AboutF"));
    setWindowTitle(QStringLiteral("About Scalvern"));
    setFont(sansFont(11));
    setBackgroundRole(QPalette::Button);
    createControls();
    resize(clientSize);

    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - outerSize.width()) / 2,
         area.y() + (area.height() - outerSize.height()) / 2);

    FormCreate();
}

void TAboutF::createControls()
{
    IconI = new QLabel(this);
    IconI->setObjectName(QStringLiteral("IconI"));
    IconI->setGeometry(8, 8, 40, 40);
    IconI->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The white copy first, so the window-text copy lies above it and the
    // white shows only as an edge along the letters' right and lower sides.
    auto *Label2 = new QLabel(QStringLiteral("Scalvern"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(61, 10, 184, 32);
    Label2->setFont(titleFont());
    setTextColour(Label2, Qt::white);

    auto *Label1 = new QLabel(QStringLiteral("Scalvern"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(59, 9, 184, 32);
    Label1->setFont(titleFont());
    setTextColour(Label1);

    auto *Label3 = new QLabel(QStringLiteral("The Scalvern developers"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(sansFont(13));
    Label3->move(64, 41);
    Label3->adjustSize();

    Label4 = new TClickLabel(QStringLiteral("https://scalvern.example.org"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->move(64, 71);
    Label4->OnClick = guarded(this, &TAboutF::Label4Click);

    Label5 = new TClickLabel(QStringLiteral("scalvern@example.org"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->move(64, 91);
    Label5->OnClick = guarded(this, &TAboutF::Label5Click);

    for (TClickLabel *link : {Label4, Label5}) {
        link->setFont(sansFont(13));
        setTextColour(link, QColor(0, 0, 128));
        link->setCursor(Qt::PointingHandCursor);
        link->adjustSize();
    }

    auto *Label6 = new QLabel(QStringLiteral("June, 2000"), this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->move(272, 24);
    Label6->adjustSize();

    OkBB = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    OkBB->setObjectName(QStringLiteral("OkBB"));
    OkBB->setGeometry(265, 88, 75, 25);
    OkBB->setDefault(true);
    connect(OkBB, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutF::FormCreate()
{
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        IconI->setPixmap(icon.pixmap(32, 32));
}

void TAboutF::Label4Click(QObject *)
{
    OpenLink(Label4->text());
}

void TAboutF::Label5Click(QObject *)
{
    OpenLink(QStringLiteral("mailto:") + Label5->text());
}

void TAboutF::OpenLink(const QString &Link)
{
    // A link that cannot be opened is ignored; the box stays as it is.
    urlOpener(QUrl(Link.left(maxLinkLength)));
}
