// Decoding a picture file for showing: only regular files, read through our own descriptor
// (names may hold bytes that are not UTF-8), scaled down while decoding when it is large.
#pragma once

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

} // namespace ImageDecoding
