// Writes the hostile metafile patterns of the tests as fuzz seeds:
// hostile_seeds FOLDER makes FOLDER/wmf and FOLDER/emf.
#include <QByteArray>
#include <QDir>
#include <QFile>

#include "tests/picture/HostileMetafiles.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hostile_seeds FOLDER\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const hostile::Pattern &p : hostile::patterns()) {
        const QString name = QLatin1String(p.name);
        const QString folder = root.filePath(name.section(u'.', -1));
        QDir().mkpath(folder);
        // Small: the fuzzer mutates them many times a second.
        QFile file(QDir(folder).filePath(name));
        const QByteArray data = p.make(8 << 10, false);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
