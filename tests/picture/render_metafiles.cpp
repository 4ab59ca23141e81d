// Renders every metafile under a folder to PNG, for looking at the player's
// output: render_metafiles INPUT_FOLDER OUTPUT_FOLDER
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include "picture/Metafile.h"
#include "picture/PictureError.h"

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.size() != 3) {
        out << "usage: render_metafiles INPUT_FOLDER OUTPUT_FOLDER\n";
        return 2;
    }
    const QDir input(args[1]);
    QDir().mkpath(args[2]);
    const QDir output(args[2]);
    QDirIterator it(input.path(), QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    files.sort();
    int failed = 0;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString name = input.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('_'));
        QElapsedTimer timer;
        timer.start();
        try {
            MetafileLoadStats stats;
            const QImage image = readMetafile(file.readAll(), {}, &stats);
            const qint64 ms = timer.elapsed();
            image.save(output.filePath(name + QStringLiteral(".png")));
            out << name << ": " << image.width() << " x " << image.height() << ", " << ms << " ms"
                << (stats.stopped ? ", stopped by the work budget" : "") << "\n";
        } catch (const EPictureError &e) {
            ++failed;
            out << name << ": error: " << e.what() << "\n";
        }
        out.flush();
    }
    out << files.size() << " files, " << failed << " failed\n";
    return 0;
}
