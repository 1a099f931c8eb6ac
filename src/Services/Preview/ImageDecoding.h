// Decoding a picture file for showing: only regular files, read through our own descriptor
// (names may hold bytes that are not UTF-8), scaled down while decoding when it is large. A
// picture of any size decodes within a fixed memory budget: PNGs a row at a time, JPEGs scaled
// inside the decoder, other formats whole while they hold a share of the budget (one too big for
// the whole budget does not decode).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace ImageDecoding {

// What all picture decodes of the process hold at most, together.
inline constexpr qint64 memoryBudget = qint64(512) << 20;

struct Decoded {
    QImage image;    // null when the item is no regular file or does not decode
    QSize pixelSize; // the picture's own size, turned as shown (the image may be smaller)
};

// At most `longestSide` pixels on the longer side. Blocking: for a worker thread.
Decoded decodeFitted(const QString &path, int longestSide);
// The same from bytes already in memory (an archive member, read without a copy on disk).
Decoded decodeFittedBytes(const QByteArray &bytes, int longestSide);

} // namespace ImageDecoding
