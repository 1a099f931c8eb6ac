// What decoding a picture file costs, read from its header before any decoder runs: the size the
// decoder makes its image at, what else it holds meanwhile, and whether the file's bytes can hold
// a picture that large at all. Each coding has a least number of bits for a pixel or a block
// (deflate gives at most 1032 bytes a byte, a GIF code of n bits at most 2^n pixels, a JPEG block
// at least one or two Huffman codes, an RLE bitmap at most 255 pixels in two bytes, a PNM sample at
// least a byte and a PBM pixel a bit, an XBM byte of 8 pixels at least 3 characters, an XPM pixel
// a character, a WBMP pixel a bit, a TGA pixel its bytes or a run of 128 a packet), so a file of a
// few hundred bytes that states 8000 × 8000 pixels is refused before a decoder makes an image of
// that size, while real pictures, however compressible, stay within the bounds. Pixels that a
// format leaves undefined (skipped by a bitmap's escape codes, or past the end of a cut file)
// count as not held. The other formats Qt reads have no such bound: a few bytes of TIFF (fax
// coding), WebP (a colour cache of one) or SVG (drawn at the size asked) describe a picture of any
// size; they get what their reader reports and only the decodes' memory budget bounds them.
// Readers that report no size (MNG's, ICNS's) make whatever size their file states, known to
// nothing here before they allocate it: their claim has no size, and the previews refuse them.
// Blocking (reads the header), stateless: for a worker thread.
#pragma once

#include <QByteArray>
#include <QSize>
#include <optional>

class QIODevice;

namespace PictureCost {

struct Claim {
    QSize size;              // the image the decoder makes, at full size
    bool held = true;        // false: the file's bytes cannot describe that many pixels
    qint64 workingBytes = 0; // held by the decoder beside its images, whatever scale is asked
};

// The claim of the picture on the device in `format` (as QImageReader names it), given the size
// the reader reports; the device's position is put back.
Claim read(QIODevice &device, const QByteArray &format, const QSize &reported);
// The claim of a picture in one of the formats read here (PNG, JPEG, BMP, icon), known by its
// leading bytes whatever the file is called; none for anything else. For readers other than Qt's
// (a movie probe reads pictures too), which decode such a file at the size its header states.
std::optional<Claim> readBySignature(QIODevice &device);

// Whether the file, read as an XBM, states more pixels than its bytes hold. Qt's XBM reader makes
// the whole picture just to tell whether a file is one, before any size can be asked, whatever
// the file is called: to be asked before a QImageReader looks at a file's content.
bool overstatedXbm(QIODevice &device);

// Whether `bytes` of zlib data can inflate to width × height pixels of `bitsPerPixel` (PNG).
bool deflateHolds(qint64 width, qint64 height, int bitsPerPixel, qint64 bytes);
// Whether `bytes` of GIF LZW codes can give width × height pixels.
bool lzwHolds(qint64 width, qint64 height, qint64 bytes);
// The bits a PNG pixel takes by the IHDR's bit depth and colour type; 0 when they are unknown.
int pngBitsPerPixel(quint8 bitDepth, quint8 colorType);

} // namespace PictureCost
