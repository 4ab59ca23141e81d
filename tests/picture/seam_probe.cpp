// Prints the seam measure of a piece and the repeat the finder chooses for it:
// seam_probe PICTURE LEFT TOP RIGHT BOTTOM (picture pixels, right and bottom
// exclusive, as the main window's status bar shows them). Output:
//   seams H V
//   repeat LEFT TOP RIGHT BOTTOM
#include <QGuiApplication>
#include <QStringList>

#include "picture/PictureLoader.h"
#include "picture/Seams.h"

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    // Metafiles draw text, which needs a platform; without a display the
    // offscreen one serves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    int edges[4] = {};
    bool ok = args.size() == 6;
    for (int i = 0; ok && i < 4; ++i)
        edges[i] = args[i + 2].toInt(&ok);
    if (!ok) {
        std::fprintf(stderr, "usage: seam_probe PICTURE LEFT TOP RIGHT BOTTOM\n");
        return 2;
    }
    try {
        const QImage picture = loadPicture(args[1]);
        const QRect piece(QPoint(edges[0], edges[1]), QPoint(edges[2] - 1, edges[3] - 1));
        const SeamMeasure seams = measureSeams(picture, piece);
        const QRect repeat = findRepeat(picture, piece).fitted;
        std::printf("seams %.2f %.2f\n", seams.horizontal, seams.vertical);
        std::printf("repeat %d %d %d %d\n", repeat.left(), repeat.top(), repeat.left() + repeat.width(),
                    repeat.top() + repeat.height());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
