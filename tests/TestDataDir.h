#pragma once

#include <QDir>
#include <QString>

// Where the shared collection of real picture files is: the folder the build
// names (SCALVERN_TESTDATA_DIR in the top CMakeLists.txt, through the
// scalvern_testdata target), or where the environment variable of that name
// points at run time. Tests and benchmarks both ask here.
inline QString testDataDir()
{
    const QString fromEnvironment = qEnvironmentVariable("SCALVERN_TESTDATA_DIR");
    return QDir::cleanPath(fromEnvironment.isEmpty() ? QStringLiteral(SCALVERN_TESTDATA) : fromEnvironment);
}
