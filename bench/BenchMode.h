// Each benchmark mode registers itself here, so that adding a mode never edits main.cpp.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace BenchMode {
// Run with the arguments after the mode name; returns the exit status.
using Runner = std::function<int(const QStringList &arguments)>;

// What the mode needs of the application object: a plain event loop, or widgets (drawn
// offscreen unless a display is asked for).
enum class Needs { eventLoop, widgets };

struct Registration {
    Registration(const QString &name, const QString &usage, Runner runner, Needs needs = Needs::eventLoop);
};
} // namespace BenchMode
