#pragma once

// The shared collection of real picture files. The build names its folder
// (SCALVERN_TESTDATA_DIR in the top CMakeLists.txt, through scalvern_testdata);
// the environment variable of the same name points elsewhere at run time.
// A clone without the collection skips the tests that need it, unless
// SCALVERN_REQUIRE_TESTDATA=1 says it must be there (CI).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include "tests/TestDataDir.h"

// Empty when the collection is in place; otherwise one line that says where
// it was looked for and how to point to it.
inline QString missingTestDataMessage()
{
    const QString dir = testDataDir();
    if (QFileInfo::exists(QDir(dir).filePath(QStringLiteral("MANIFEST.md"))))
        return QString();
    return QStringLiteral("Shared picture collection not found at %1 (no MANIFEST.md there); "
                          "point to it with the environment variable SCALVERN_TESTDATA_DIR "
                          "or cmake -DSCALVERN_TESTDATA_DIR=<folder>")
        .arg(QDir::toNativeSeparators(dir));
}

inline bool testDataRequired()
{
    return qEnvironmentVariable("SCALVERN_REQUIRE_TESTDATA") == QLatin1String("1");
}

// For initTestCase(): without the collection the whole test case is skipped,
// or fails when the collection is required.
#define SKIP_WITHOUT_TESTDATA()                                                                    \
    do {                                                                                           \
        const QString missing_ = missingTestDataMessage();                                         \
        if (!missing_.isEmpty()) {                                                                 \
            if (testDataRequired())                                                                \
                QFAIL(qPrintable(missing_ + QStringLiteral(", and SCALVERN_REQUIRE_TESTDATA=1 requires it"))); \
            QSKIP(qPrintable(missing_));                                                           \
        }                                                                                          \
    } while (false)

// One picture of the collection, a row of its MANIFEST.md table:
// | `folder/file` | source | licence | description | expected |
struct ManifestRow
{
    QString file; // relative to testDataDir()
    QString description;
    QString expected; // what a reader must make of the file, in words
};

// The manifest's rows in the order it lists them; none when it cannot be read.
inline QList<ManifestRow> readManifest()
{
    QList<ManifestRow> rows;
    QFile manifest(QDir(testDataDir()).filePath(QStringLiteral("MANIFEST.md")));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    static const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\|.*\\| ([^|]*) \\| ([^|]*) \\|$"));
    while (!manifest.atEnd()) {
        const QRegularExpressionMatch m = row.match(QString::fromUtf8(manifest.readLine()).trimmed());
        if (m.hasMatch())
            rows.append({m.captured(1), m.captured(2), m.captured(3)});
    }
    return rows;
}
