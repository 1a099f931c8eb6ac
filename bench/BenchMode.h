// Each benchmark mode registers itself here, so that adding a mode never edits main.cpp.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace BenchMode {
// Run with the arguments after the mode name; returns the exit status.
using Runner = std::function<int(const QStringList &arguments)>;

struct Registration {
    Registration(const QString &name, const QString &usage, Runner runner);
};
} // namespace BenchMode
