// Decoding a picture file for showing: only regular files, read through our own descriptor
// (names may hold bytes that are not UTF-8), scaled down while decoding when it is large.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace ImageDecoding {

struct Decoded {
    QImage image;    // null when the item is no regular file or does not decode
    QSize pixelSize; // the picture's own size, turned as shown (the image may be smaller)
};

// At most `longestSide` pixels on the longer side. Blocking: for a worker thread.
Decoded decodeFitted(const QString &path, int longestSide);
// The same from bytes already in memory (an archive member, read without a copy on disk).
Decoded decodeFittedBytes(const QByteArray &bytes, int longestSide);

} // namespace ImageDecoding
