// Stateless helpers shared by panes, dialogs and viewers: how paths and names are shown,
// wildcard patterns, and byte counts for the viewer's banners.
#pragma once

#include <QString>

namespace LocalizedPathDisplay {
// Display name of the item at a path; "/" for the root. Linux has no localized names, so this is
// the last component of the standardized path.
QString name(const QString &path);
// Display form of the whole standardized path.
QString path(const QString &path);
QString restoringLocalizedSuffix(const QString &diskPath, const QString &displayPath);
QString pathHidingLocalizedSuffix(const QString &path);
bool hidesLocalizedSuffix(const QString &name);
} // namespace LocalizedPathDisplay

namespace WildcardMatching {
// "*" → ".*", "?" → ".", regex metacharacters escaped; anchored when whole is true.
QString globToRegex(const QString &pattern, bool whole);
// Whether the whole name matches the trimmed pattern, ignoring letter case.
bool matches(const QString &name, const QString &pattern);
} // namespace WildcardMatching

namespace TextSizeLimits {
// "1023 B", "1.5 KB", "1.00 MB"; always "." as decimal mark.
QString formatBytes(qint64 bytes);
} // namespace TextSizeLimits
