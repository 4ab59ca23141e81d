// Shows range sliders in every thumb style and on both tick sides, horizontal and vertical,
// and the positions of the one last changed.

#include <QApplication>
#include <QWidget>

#include "controls/examples/RangeSliderExample.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Range slider"));
    buildRangeSliderExample(window);
    window.show();
    return app.exec();
}
