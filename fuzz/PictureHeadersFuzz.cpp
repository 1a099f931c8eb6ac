// Picture headers from any bytes: what decoding them would cost (the same bytes read as each
// format whose header is read, and as the format their leading bytes name), and a GIF's layout
// with each frame rebuilt as a GIF of its own.
#include "Services/Preview/GifFile.h"
#include "Services/Preview/PictureCost.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    for (const char *format : {"png", "jpeg", "bmp", "ico", "pbm", "pgm", "ppm", ""}) {
        buffer.seek(qint64(size / 2));
        const PictureCost::Claim claim = PictureCost::read(buffer, format, QSize(1, 1));
        // The reader goes on from where it stood.
        if (buffer.pos() != qint64(size / 2) || claim.workingBytes < 0)
            __builtin_trap();
    }
    // Known by their leading bytes, whatever a file is called, for the movie probe.
    buffer.seek(qint64(size / 2));
    const auto bySignature = PictureCost::readBySignature(buffer);
    if (buffer.pos() != qint64(size / 2) || (bySignature && bySignature->workingBytes < 0))
        __builtin_trap();
    const auto layout = GifFile::layout(bytes);
    if (!layout)
        return 0;
    for (const GifFile::Frame &frame : layout->frames) {
        if (frame.blocksAt > frame.blocksEnd || frame.blocksEnd > bytes.size() ||
            frame.dataBytes > frame.blocksEnd - frame.blocksAt)
            __builtin_trap();
        // The rebuilt frame is one frame of the same size holding the same data.
        const auto alone = GifFile::layout(GifFile::framePicture(*layout, frame));
        if (!alone || alone->frames.size() != 1 || alone->frames[0].width != frame.width ||
            alone->frames[0].height != frame.height || alone->frames[0].dataBytes != frame.dataBytes)
            __builtin_trap();
    }
    return 0;
}
