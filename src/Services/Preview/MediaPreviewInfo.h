// The short description of a photo or a video that the status line shows beside the viewer:
// its pixel size as shown (a photo or movie turned by a quarter reports portrait size) and the
// camera that made it, such as "4032×3024 · Make Model". Photos: size from the image header,
// make, model, lens model and orientation from EXIF; videos: the first video track's size and
// the container's make and model. Nothing is localized. Only regular files are read. Blocking:
// for a worker. Never throws: whatever cannot be read leaves its piece empty.
#pragma once

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>

namespace MediaPreviewInfo {

// The label of an image or video file; empty for anything else.
QString label(const QString &path);
QString imageLabel(const QString &path);
QString videoLabel(const QString &path);

// Make and model from a movie's metadata items (key, value), by the last part of the key.
QString cameraName(const QList<QPair<QString, QString>> &items);
// The model alone when it already names the make; else "make model", or whichever is there.
QString camera(const QString &make, const QString &model);
// The non-empty pieces joined by " · ".
QString join(const QString &first, const QString &second);
// "1920×1080"; empty unless both sides are at least 1.
QString dimensionText(const QSizeF &size);

} // namespace MediaPreviewInfo
