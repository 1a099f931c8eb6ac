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

// How names and paths are drawn. A byte that is not UTF-8 (kept as a lone surrogate, see
// Paths::fromNative) and a control character become U+FFFD, one cell each, so a name always
// draws as one line of the width of its characters and a line break in it cannot split a row.
namespace VisibleText {
inline constexpr char16_t standIn = 0xFFFD;
QString line(const QString &text);
// The same for a message of several lines: its own line breaks stay.
QString lines(const QString &text);
} // namespace VisibleText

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
