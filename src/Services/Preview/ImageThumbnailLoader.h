// Thumbnails of the gallery's cells: a picture scaled while it is decoded (a big photo is never
// decoded whole), from a local file or from the bytes of an archive member held in memory.
// Blocking and stateless: for a worker thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace ImageThumbnailLoader {

inline constexpr int maxPixel = 240;

struct Thumbnail {
    enum class Outcome { image, notImage, failed };
    Outcome outcome = Outcome::failed;
    QImage image;     // image only: at most maxPixel on its longer side
    QString typeName; // notImage only: the file's content type, for its icon
};

// Only a regular file is read. When the name does not say the file is a picture, its first bytes
// decide; a file that is no picture gets its content type instead of a thumbnail.
Thumbnail fromFile(const QString &path, const QString &name, int maxPixel = ImageThumbnailLoader::maxPixel);
Thumbnail fromBytes(const QByteArray &bytes, int maxPixel = ImageThumbnailLoader::maxPixel);

} // namespace ImageThumbnailLoader
