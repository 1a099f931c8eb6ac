// Member names of tar and LHA archives: the header's raw bytes turned into text the way ZIP names
// are (UTF-8 when they are valid UTF-8, else the Japanese code pages, else stand-ins), and the
// clean form the listing and the member reads both compare.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace ArchiveNames {

// Valid UTF-8, else CP932, else Shift_JIS, else UTF-8 with U+FFFD for every bad sequence.
QString decode(QByteArrayView raw);

// Backslashes become "/", then leading "./" and "/" go, in any order; empty for the archive's own
// "./" entry.
QString cleanMemberPath(const QString &decoded);
// The second step alone, for a path whose separators are made already.
QString withoutLeadingRoot(const QString &path);

} // namespace ArchiveNames
