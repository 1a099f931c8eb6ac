// Decoding a picture file for showing: only regular files, read through our own descriptor
// (names may hold bytes that are not UTF-8), scaled down while decoding when it is large. A
// picture of any size decodes within a fixed memory budget: PNGs a row at a time, JPEGs scaled
// inside the decoder, still WebPs by libwebp into the fitted image, GIFs as their first frame
// decoded at its own size and placed on the copy, other formats whole, each while it holds its
// share of the budget: what its decoder really takes (a progressive JPEG's coefficients at full
// size too). One too big for the whole budget, larger than its file's bytes can describe, or whose
// reader states no size (an MNG, an Apple icon), does not decode; and none is returned larger than
// the size asked.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

namespace ImageDecoding {

// What all picture decodes of the process hold at most, together.
inline constexpr qint64 memoryBudget = qint64(512) << 20;

struct Decoded {
    QImage image;    // null when the item is no regular file or does not decode
    QSize pixelSize; // the picture's own size, turned as shown (the image may be smaller)
    // Not decoded for what it would cost: more than the whole budget, or past the pixel cap.
    bool tooLarge = false;
};

// Hands `read` the device and the reader format (empty: known by its content) that a picture file
// named `name` is read through, the device at its start: a TGA, known by its name, as Qt's TGA
// reader takes it, through TgaFooter::FooterDevice where the file lacks the footer; any other file,
// and a TGA that reader does not take, by its content. `file` must be open for random access.
void readAs(QIODevice &file, const QString &name, const std::function<void(QIODevice &, const QByteArray &)> &read);
// At most `longestSide` pixels on the longer side. Blocking: for a worker thread. `cancelled` is
// asked before the picture is made: cancelled, nothing is.
Decoded decodeFitted(const QString &path, int longestSide, const std::function<bool()> &cancelled = {});
// The same from bytes already in memory (an archive member, read without a copy on disk).
Decoded decodeFittedBytes(const QByteArray &bytes, int longestSide);

} // namespace ImageDecoding
