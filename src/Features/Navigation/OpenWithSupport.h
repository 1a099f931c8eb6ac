// Which applications are offered for a file and in which order: the ones chosen before for this
// kind of file first (most recent first, at most 12 kept per kind), then the desktop's default,
// then the rest in the desktop's order. The choices are kept in the settings under
// "openWithRecentByExtension".
#pragma once

#include "Features/Navigation/OpenWithApp.h"
#include "Platform/DesktopApplications.h"

#include <QList>
#include <QStringList>

namespace OpenWithSupport {

inline constexpr int recentLimit = 12;

// "/" for a folder, else the lower-cased name extension, "." for none.
QString preferenceKey(const QString &filePath);
QStringList loadRecentPaths(const QString &key);
// The candidates in display order; an application listed twice is offered once, a default the
// desktop does not list for the file is not offered, and remembered ones it no longer lists
// are skipped.
QList<OpenWithApp> ordered(const DesktopApplications::Candidates &candidates, const QStringList &recentPaths);
// The candidates for the file (blocks: call off the main thread).
QList<OpenWithApp> applications(const QString &filePath);
// Puts the application first among the file kind's recent choices, dropping ones that are gone.
void rememberChoice(const QString &appPath, const QString &filePath);

} // namespace OpenWithSupport
