// Pictures built byte by byte, for what no tool writes on request: JPEGs, GIFs, bitmaps, icons
// and PNGs whose headers state the size a test needs, with as much data as it gives them.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>

namespace PictureFixture {

// --- JPEG: one grey component, every block flat ---------------------------------------------

enum class JpegScan { sequential, progressive };

// The least entropy-coded bytes a JPEG of this size holds: a block's DC code and, in a sequential
// scan, its end of block, each a single bit here.
qint64 leastJpegData(int width, int height, JpegScan scan);
// `dataBytes` zero bytes of entropy-coded data, each bit a flat block: at leastJpegData() and
// `ended` a whole picture of mid grey, the flattest a JPEG can be; with less, or not `ended`,
// the file stops in its first scan.
QByteArray flatJpeg(int width, int height, JpegScan scan, qint64 dataBytes, bool ended);

// --- GIF --------------------------------------------------------------------------------------

struct GifFrame {
    int left = 0, top = 0, width = 1, height = 1;
    QByteArray pixels; // colour indices, row by row; empty: all 0
    int disposal = 0;  // as the graphic control extension writes it
    int transparentIndex = -1;
    // The size the image descriptor states, where it is not that of the pixels given (0: theirs).
    int statedWidth = 0, statedHeight = 0;
};

// A frame of one colour index.
inline GifFrame solidFrame(int left, int top, int width = 1, int height = 1, quint8 index = 0, int disposal = 0)
{
    return {left, top, width, height, QByteArray(qsizetype(width) * height, char(index)), disposal, -1};
}

// A GIF89a with a looping extension and a graphic control extension before each frame, the
// frames coded as plainly as LZW allows (a clear code before each pixel, so codes never widen).
// The palette has 2, 4, … 256 colours.
QByteArray gif(int screenWidth, int screenHeight, const QList<QColor> &palette, const QList<GifFrame> &frames);

// --- BMP and ICO ------------------------------------------------------------------------------

// An 8-bit RLE bitmap of two colours (black, white) with the given run-length data.
QByteArray rleBitmap(int width, int height, const QByteArray &data);
// Run-length data as an encoder writes it for rows of one colour: runs of at most 255, an end of
// row after each row, an end of the picture.
QByteArray flatRleRows(int width, int height, quint8 index);
// An icon of one entry, 256 × 256 by its directory, held as the given PNG.
QByteArray iconHolding(const QByteArray &png);

// --- PNG --------------------------------------------------------------------------------------

// An 8-bit RGBA PNG stating width × height whose image data is the zlib stream of `rawBytes`
// zero bytes.
QByteArray pngStating(int width, int height, int rawBytes);

// --- QOI and PNM ------------------------------------------------------------------------------

// A QOI stating width × height whose data is 32 runs of the previous pixel and the end marker.
QByteArray qoiStating(int width, int height);
// A binary PPM (P6) of 8-bit samples stating width × height, holding `dataBytes` zero bytes; a
// comment line before the size where one is given.
QByteArray ppmStating(int width, int height, int dataBytes, const QByteArray &comment = {});

// --- Pictures only Qt reads -------------------------------------------------------------------

// An MNG whose frame states width × height, holding one PNG of a pixel (120 bytes).
QByteArray mngStating(int width, int height);
// An XBM stating width × height with `hexBytes` bytes of data, each as "0x00".
QByteArray xbmStating(int width, int height, int hexBytes);
// How a TGA is laid out: by default with an ID of a byte, 32 bits a pixel, the top row first and
// the footer of version 2.0; many writers leave out the ID and the footer and put the bottom row first.
struct TgaLayout {
    int idBytes = 1;
    int bitsPerPixel = 32;
    bool topRowFirst = true;
    bool footer = true;
    bool runLength = false; // the pixels in packets (image type 10), which Qt's reader does not take
};
// A true-colour TGA stating width × height, holding `pixels`.
QByteArray tgaStating(int width, int height, const QByteArray &pixels, const TgaLayout &layout = {});

// --- WebP -------------------------------------------------------------------------------------

// A lossless WebP of width × height pixels of one opaque colour, in a few dozen bytes: each of its
// prefix codes has a single symbol, so a pixel takes no bits at all.
QByteArray solidWebp(int width, int height, QRgb colour);

} // namespace PictureFixture
