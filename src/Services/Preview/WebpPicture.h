// A still WebP decoded by libwebp straight into an image of the size it is shown: the decoder
// scales each row as it makes it, where Qt's reader makes an image of the whole picture and scales
// that. A lossy picture then costs the fitted image and some rows; a lossless one also the
// decoder's own copy of the whole picture, which its coding needs (a pixel may repeat any pixel
// before it), and which the caller's budget must hold. Blocking, stateless: for a worker thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <optional>

namespace WebpPicture {

struct Facts {
    QSize size;              // the picture's own size
    bool animation = false;  // an animation: not decoded here
    qint64 workingBytes = 0; // what the decoder holds beside the image it makes, at any scale
};

// Whether `head` (the first bytes of a file) begins like a WebP.
bool looksLikeWebp(const QByteArray &head);
// None when the bytes are no WebP the decoder takes.
std::optional<Facts> facts(const QByteArray &bytes);
// The picture scaled to `target` (any size, aspect kept by the caller), premultiplied ARGB; null
// when the bytes do not decode.
QImage decodeScaled(const QByteArray &bytes, const QSize &target);

} // namespace WebpPicture
