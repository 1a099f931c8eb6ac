// The movies the build makes for the tests (tests/CMakeLists.txt): those an encoder takes seconds
// to make, made once instead of in each test.
#pragma once

#include <QFileInfo>
#include <QString>

namespace TestMovies {

// The path of the movie the build made under `name`; empty, with the reason in `missing`, where it
// has not been made (a build of the test programs alone makes none).
inline QString path(const QString &name, QString *missing = nullptr)
{
    const QString file = QStringLiteral(QUORIN_TEST_MOVIES_DIR "/") + name;
    if (QFileInfo(file).isFile())
        return file;
    if (missing)
        *missing = file + QStringLiteral(" is not made: build the target quorin_test_movies");
    return {};
}

} // namespace TestMovies
