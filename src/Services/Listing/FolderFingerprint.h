// A picture of what a folder holds (the names, kinds, sizes, dates and rights of its items, and
// the folder's own rights), taken to tell whether anything but our own quiet writes (the settings
// file) changed the folder between two looks.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace FolderFingerprint {

// Absent when the folder cannot be read. Of a quiet-written file only its presence counts, and
// the temporary of its write not even that.
std::optional<QByteArray> take(const QString &folder);

} // namespace FolderFingerprint
