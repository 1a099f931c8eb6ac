// The icon of a file type: the desktop icon theme's icon for the MIME type, else a drawn folder
// or page. Main thread (icon themes are read there).
#pragma once

#include <QImage>
#include <QString>

namespace FileIcon {
// A square image of the given size in pixels.
QImage image(const QString &typeName, int pixels);
} // namespace FileIcon
