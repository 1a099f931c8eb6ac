// The block layout of a GIF file, as the animated image viewer needs it: the logical screen, the
// colour table, and each frame with its rectangle, disposal, transparency and compressed data; and
// a frame rebuilt as a GIF of its own size that an ordinary GIF decoder reads, so that decoding a
// frame costs its rectangle, not the screen. Blocks are read as Qt's reader takes them: a block
// cut short ends the file, and the frame it cut keeps the data it has. Pure data work on a byte
// buffer: thread-safe, never throws.
#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace GifFile {

enum class Disposal { none, background, previous };

struct Frame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    Disposal disposal = Disposal::none;
    bool transparent = false;       // the frame has a transparent colour index
    quint8 transparentIndex = 0;
    quint8 flags = 0;               // the image descriptor's packed byte (local table, interlace)
    QByteArray localColorTable;
    quint8 codeSize = 0;            // the LZW minimum code size
    // The LZW data's sub-blocks: where they stand in the file, up to their terminator or the end
    // of the file, and the data bytes they hold.
    qsizetype blocksAt = 0, blocksEnd = 0;
    qint64 dataBytes = 0;
};

struct Layout {
    QByteArray file; // the data the layout was read from, shared, not copied
    int screenWidth = 0;
    int screenHeight = 0;
    quint8 screenFlags = 0; // the logical screen descriptor's packed byte
    QByteArray globalColorTable;
    QList<Frame> frames; // in file order
};

// The layout of GIF87a or GIF89a data; none for anything else or without any frame. A screen of
// no width or height takes the first frame's right and bottom edges, as Qt's reader does.
std::optional<Layout> layout(const QByteArray &data);

// The frame as a GIF of its own size at the origin, with its colours and transparency and no
// disposal.
QByteArray framePicture(const Layout &layout, const Frame &frame);

} // namespace GifFile
