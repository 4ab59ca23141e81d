#include "app/ScalvernApplication.h"

#include <QFont>

#include "controls/ErrorBox.h"
#include "app/Glyphs.h"

TScalvernApplication::TScalvernApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setUpApplication(*this);
}

bool TScalvernApplication::notify(QObject *receiver, QEvent *event)
{
    bool result = false;
    runGuarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}

void setUpApplication(QApplication &app)
{
    // The title goes into the error box's caption; no display name is set, as
    // that would be appended to every window's caption.
    app.setApplicationName(QStringLiteral("Scalvern"));
    app.setWindowIcon(applicationIcon());
    // The forms are laid out for an 8-point sans serif at 96 dpi: 11 pixels.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    app.setFont(font);
}
