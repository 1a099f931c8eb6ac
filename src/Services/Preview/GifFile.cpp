#include "Services/Preview/GifFile.h"

#include <algorithm>

namespace GifFile {

namespace {

constexpr quint8 imageIntroducer = 0x2C, extensionIntroducer = 0x21, trailer = 0x3B, graphicControlLabel = 0xF9;

int littleEndian16(const QByteArray &data, qsizetype at)
{
    return quint8(data[at]) | quint8(data[at + 1]) << 8;
}

void appendLittleEndian16(QByteArray &out, int value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

// The bytes of a colour table whose size a packed byte gives, when it says there is one.
qsizetype colorTableBytes(quint8 flags)
{
    return (flags & 0x80) ? 3 * (qsizetype(2) << (flags & 0x07)) : 0;
}

// Calls `take` with each sub-block's data from `at` up to their terminator or `end` (a block cut
// short gives what it has), and moves `at` past them.
template <typename Take>
void forSubBlocks(const QByteArray &data, qsizetype &at, qsizetype end, Take take)
{
    while (at < end) {
        const qsizetype length = quint8(data[at++]);
        if (length == 0)
            break;
        take(at, std::min(length, end - at));
        at += length;
    }
    at = std::min(at, end);
}

QByteArray subBlocks(const QByteArray &data, qsizetype &at)
{
    QByteArray joined;
    forSubBlocks(data, at, data.size(), [&](qsizetype from, qsizetype length) { joined += data.mid(from, length); });
    return joined;
}

// What a graphic control extension says about the image after it.
struct Control {
    Disposal disposal = Disposal::none;
    bool transparent = false;
    quint8 transparentIndex = 0;
};

Control readControl(const QByteArray &block)
{
    Control control;
    if (block.isEmpty())
        return control;
    const quint8 packed = quint8(block[0]);
    // Qt's reader takes 2 and 3 as written and every other value as no disposal.
    const int disposal = (packed >> 2) & 0x07;
    control.disposal = disposal == 2 ? Disposal::background : disposal == 3 ? Disposal::previous : Disposal::none;
    control.transparent = (packed & 0x01) && block.size() >= 4;
    control.transparentIndex = control.transparent ? quint8(block[3]) : 0;
    return control;
}

} // namespace

std::optional<Layout> layout(const QByteArray &data)
{
    if ((!data.startsWith("GIF87a") && !data.startsWith("GIF89a")) || data.size() < 13)
        return std::nullopt;
    Layout out;
    out.file = data;
    out.screenWidth = littleEndian16(data, 6);
    out.screenHeight = littleEndian16(data, 8);
    out.screenFlags = quint8(data[10]);
    qsizetype at = 13;
    const qsizetype globalBytes = colorTableBytes(out.screenFlags);
    if (at + globalBytes > data.size())
        return std::nullopt;
    out.globalColorTable = data.mid(at, globalBytes);
    at += globalBytes;

    // A graphic control extension speaks for the one image after it.
    Control control;
    while (at < data.size()) {
        const quint8 introducer = quint8(data[at++]);
        if (introducer == extensionIntroducer) {
            if (at >= data.size())
                break;
            const quint8 label = quint8(data[at++]);
            const QByteArray blocks = subBlocks(data, at);
            if (label == graphicControlLabel)
                control = readControl(blocks);
            continue;
        }
        // A trailer ends the file; so does any other byte, as in Qt's reader.
        if (introducer != imageIntroducer || at + 9 > data.size())
            break;
        Frame frame;
        frame.left = littleEndian16(data, at);
        frame.top = littleEndian16(data, at + 2);
        frame.width = littleEndian16(data, at + 4);
        frame.height = littleEndian16(data, at + 6);
        frame.flags = quint8(data[at + 8]);
        at += 9;
        const qsizetype localBytes = colorTableBytes(frame.flags);
        if (at + localBytes + 1 > data.size())
            break;
        frame.localColorTable = data.mid(at, localBytes);
        at += localBytes;
        frame.codeSize = quint8(data[at++]);
        frame.blocksAt = at;
        forSubBlocks(data, at, data.size(), [&](qsizetype, qsizetype length) { frame.dataBytes += length; });
        frame.blocksEnd = at;
        frame.disposal = control.disposal;
        frame.transparent = control.transparent;
        frame.transparentIndex = control.transparentIndex;
        control = Control{};
        out.frames.append(std::move(frame));
    }
    if (out.frames.isEmpty())
        return std::nullopt;
    if (out.screenWidth == 0)
        out.screenWidth = out.frames.first().left + out.frames.first().width;
    if (out.screenHeight == 0)
        out.screenHeight = out.frames.first().top + out.frames.first().height;
    return out;
}

QByteArray framePicture(const Layout &layout, const Frame &frame)
{
    const bool local = frame.flags & 0x80;
    QByteArray out("GIF89a");
    appendLittleEndian16(out, frame.width);
    appendLittleEndian16(out, frame.height);
    out += char(local ? 0 : layout.screenFlags);
    out += char(0); // background colour
    out += char(0); // aspect ratio
    if (!local)
        out += layout.globalColorTable;
    if (frame.transparent) {
        out += char(extensionIntroducer);
        out += char(graphicControlLabel);
        out += char(4);
        out += char(0x01);
        appendLittleEndian16(out, 0);
        out += char(frame.transparentIndex);
        out += char(0);
    }
    out += char(imageIntroducer);
    appendLittleEndian16(out, 0);
    appendLittleEndian16(out, 0);
    appendLittleEndian16(out, frame.width);
    appendLittleEndian16(out, frame.height);
    out += char(frame.flags);
    out += frame.localColorTable;
    out += char(frame.codeSize);
    // The blocks as they stand, but for one the file cut short, which gets its true length.
    qsizetype at = frame.blocksAt;
    forSubBlocks(layout.file, at, frame.blocksEnd, [&](qsizetype from, qsizetype length) {
        out += char(length);
        out += layout.file.mid(from, length);
    });
    out += char(0);
    out += char(trailer);
    return out;
}

} // namespace GifFile
