// What kind of file a row is, for deciding how to open it.
#pragma once

#include <QString>

namespace FilePreviewSupport {
// Disk images by name extension, or by the content type of the name or of the file.
bool isDiskImage(const QString &name, const QString &path);
} // namespace FilePreviewSupport
