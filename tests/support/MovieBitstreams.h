// Movies whose coded headers state another picture size than their encoder wrote: the bits of a
// VP8, VP9, DNxHR, MPEG-2 or Theora header set in place, an H.264 or HEVC sequence parameter set
// and an AV1 sequence header written anew with the size's fields (whose length changes) in place
// of the old ones. The pictures' data stays as it was.
#pragma once

#include <QByteArray>
#include <QSysInfo>
#include <QList>
#include <QtEndian>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace MovieBitstreams {

// Bits, most significant first.
class Bits {
public:
    Bits() = default;
    explicit Bits(const QByteArray &bytes)
    {
        for (const char byte : bytes)
            for (int i = 7; i >= 0; --i)
                m_bits.push_back((quint8(byte) >> i) & 1);
    }
    int size() const { return int(m_bits.size()); }
    quint32 read(int &at, int count) const
    {
        quint32 value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 1 | (at < size() ? m_bits[size_t(at++)] : 0);
        return value;
    }
    quint32 readGolomb(int &at) const
    {
        int zeros = 0;
        while (at < size() && read(at, 1) == 0)
            ++zeros;
        return quint32((quint64(1) << zeros) - 1 + read(at, zeros));
    }
    void write(quint64 value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            m_bits.push_back(int((value >> i) & 1));
    }
    void writeGolomb(quint32 value)
    {
        const quint64 code = quint64(value) + 1;
        int length = 0;
        while ((code >> length) > 1)
            ++length;
        write(0, length);
        write(code, length + 1);
    }
    void append(const Bits &other, int from, int to)
    {
        m_bits.insert(m_bits.end(), other.m_bits.begin() + from, other.m_bits.begin() + to);
    }
    // The bits up to the last 1 (the stop bit of the trailing bits), a new stop bit, zeros to a
    // whole byte.
    QByteArray terminated(const Bits &tail, int from) const
    {
        int last = tail.size() - 1;
        while (last >= from && tail.m_bits[size_t(last)] == 0)
            --last;
        Bits out = *this;
        out.append(tail, from, last);
        out.write(1, 1);
        while (out.size() % 8)
            out.write(0, 1);
        return out.bytes();
    }
    QByteArray bytes() const
    {
        QByteArray out(size() / 8, '\0');
        for (int i = 0; i + 8 <= size(); i += 8) {
            quint8 byte = 0;
            for (int j = 0; j < 8; ++j)
                byte = quint8(byte << 1 | m_bits[size_t(i + j)]);
            out[i / 8] = char(byte);
        }
        return out;
    }

private:
    std::vector<int> m_bits;
};

inline void setBits(QByteArray &bytes, qsizetype bitAt, int count, quint32 value)
{
    for (int i = 0; i < count; ++i) {
        const qsizetype bit = bitAt + i;
        const quint8 mask = quint8(0x80 >> (bit % 8));
        char &byte = bytes[bit / 8];
        byte = char((value >> (count - 1 - i)) & 1 ? quint8(byte) | mask : quint8(byte) & ~mask);
    }
}

// Calls `patch` with the offset of each occurrence of `pattern` in the bytes from the `from`-th on.
inline void eachOccurrence(QByteArray &bytes, const QByteArray &pattern, int from, const std::function<void(qsizetype)> &patch)
{
    int seen = 0;
    for (qsizetype at = 0; (at = bytes.indexOf(pattern, at)) >= 0; at += pattern.size())
        if (seen++ >= from)
            patch(at);
}

// The headers after each occurrence of `pattern`, from the `from`-th on, state width × height:
// 16-bit sides at the offsets given (from the pattern's first byte), in the byte order given. A
// VP8 key frame's sides follow its start code (9d 01 2a), little-endian, 14 bits each; a DNx
// frame's lines and samples are at 0x18 and 0x1A from its header prefix, big-endian.
inline QByteArray sidesStating(QByteArray movie, const QByteArray &pattern, int from, QSysInfo::Endian order,
                               qsizetype widthAt, quint16 width, qsizetype heightAt, quint16 height)
{
    eachOccurrence(movie, pattern, from, [&](qsizetype at) {
        for (const auto &[offset, side] : {std::pair{widthAt, width}, std::pair{heightAt, height}}) {
            if (order == QSysInfo::LittleEndian)
                qToLittleEndian(side, movie.data() + at + offset);
            else
                qToBigEndian(side, movie.data() + at + offset);
        }
    });
    return movie;
}

// VP9 key frames of profile 0 from the `from`-th on state width × height: their sync code follows
// the frame's first byte, then four bits of colour, then the size less one, 16 bits a side.
inline QByteArray vp9Stating(QByteArray movie, int from, int width, int height)
{
    int index = 0;
    eachOccurrence(movie, QByteArray::fromHex("498342"), 0, [&](qsizetype at) {
        if (at == 0 || (quint8(movie[at - 1]) & 0xFC) != 0x80 || index++ < from)
            return;
        setBits(movie, (at + 3) * 8 + 4, 16, quint32(width - 1));
        setBits(movie, (at + 3) * 8 + 20, 16, quint32(height - 1));
    });
    return movie;
}

// An IVF file of VP9 whose key frames from the `from`-th on are each wrapped as a superframe of
// one frame whose index claims one byte more than the frame (reaching into the index itself, as
// libvpx lets it).
inline QByteArray vp9IvfOverrunningIndex(const QByteArray &ivf, int from)
{
    QByteArray out = ivf.left(32);
    int keyFrames = 0;
    for (qsizetype at = 32; at + 12 <= ivf.size();) {
        const quint32 frameSize = qFromLittleEndian<quint32>(ivf.constData() + at);
        QByteArray frame = ivf.mid(at + 12, frameSize);
        QByteArray frameHeader = ivf.mid(at, 12);
        // Profile 0, shown, a key frame: its sync code follows the first byte.
        const bool keyFrame = frame.size() > 4 && (quint8(frame[0]) & 0xFC) == 0x80 && frame.mid(1, 3) == QByteArray::fromHex("498342");
        if (keyFrame && keyFrames++ >= from) {
            const char marker = char(0xC0 | 1 << 3); // one frame, sizes of two bytes
            QByteArray claimed(2, Qt::Uninitialized);
            qToLittleEndian(quint16(frame.size() + 1), claimed.data());
            frame += marker + claimed + marker;
            qToLittleEndian(quint32(frame.size()), frameHeader.data());
        }
        out += frameHeader + frame;
        at += 12 + frameSize;
    }
    return out;
}

// An AVI of MPEG-4 Part 2 (headers in its first frame, as ffmpeg writes it) made a stream of the
// simple studio profile, in place: its sequence header's profile and level (simple studio, level
// 1), its visual object header (version 1, video), and its layer header laid out as the studio
// profiles lay it out (object type 14, 4:2:2, 10 bits) stating width × height in 14-bit sides. The
// container's size stays as it was.
inline QByteArray mpeg4StudioStating(QByteArray avi, quint32 width, quint32 height)
{
    eachOccurrence(avi, QByteArray::fromHex("000001b0"), 0, [&](qsizetype at) { avi[at + 4] = char(0xE1); });
    eachOccurrence(avi, QByteArray::fromHex("000001b5"), 0, [&](qsizetype at) { avi[at + 4] = char(0x11); });
    eachOccurrence(avi, QByteArray::fromHex("00000120"), 0, [&](qsizetype at) {
        Bits layer;
        layer.write(0, 1);      // not only random access
        layer.write(14, 8);     // simple studio
        layer.write(1, 4);      // version
        layer.write(0, 2);      // rectangular
        layer.write(0, 4);
        layer.write(1, 1);      // progressive
        layer.write(0, 1);      // not RGB
        layer.write(2, 2);      // 4:2:2
        layer.write(10, 4);     // bits a sample
        layer.write(1, 1);
        layer.write(width, 14);
        layer.write(1, 1);
        layer.write(height, 14);
        layer.write(1, 1);
        while (layer.size() % 8)
            layer.write(0, 1);
        const QByteArray bytes = layer.bytes();
        avi.replace(at + 4, bytes.size(), bytes);
    });
    return avi;
}

// MPEG-2 sequence headers from the `from`-th on, with their extensions, state width × height.
inline QByteArray mpeg2Stating(QByteArray movie, int from, quint32 width, quint32 height)
{
    eachOccurrence(movie, QByteArray::fromHex("000001b3"), from, [&](qsizetype at) {
        setBits(movie, (at + 4) * 8, 12, width & 0xFFF);
        setBits(movie, (at + 4) * 8 + 12, 12, height & 0xFFF);
        const qsizetype extension = movie.indexOf(QByteArray::fromHex("000001b5"), at);
        setBits(movie, (extension + 4) * 8 + 15, 2, width >> 12);
        setBits(movie, (extension + 4) * 8 + 17, 2, height >> 12);
    });
    return movie;
}

inline quint32 oggCrc(const QByteArray &page)
{
    quint32 crc = 0;
    for (const char byte : page) {
        crc ^= quint32(quint8(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// An Ogg Theora movie whose identification header states width × height (multiples of 16), its
// page's checksum made anew.
inline QByteArray theoraStating(QByteArray ogg, quint16 width, quint16 height)
{
    const qsizetype header = ogg.indexOf(QByteArray("\x80theora", 7));
    qToBigEndian(quint16(width / 16), ogg.data() + header + 10);
    qToBigEndian(quint16(height / 16), ogg.data() + header + 12);
    const qsizetype page = ogg.lastIndexOf("OggS", header);
    const int segments = quint8(ogg[page + 26]);
    qsizetype length = 27 + segments;
    for (int i = 0; i < segments; ++i)
        length += quint8(ogg[page + 27 + i]);
    qToLittleEndian(quint32(0), ogg.data() + page + 22);
    qToLittleEndian(oggCrc(ogg.mid(page, length)), ogg.data() + page + 22);
    return ogg;
}

// A NAL unit's payload without the bytes that keep start codes out, and with them again.
inline QByteArray unescaped(const QByteArray &nal)
{
    QByteArray out;
    int zeros = 0;
    for (const char byte : nal) {
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out += byte;
    }
    return out;
}
inline QByteArray escaped(const QByteArray &payload)
{
    QByteArray out;
    int zeros = 0;
    for (const char byte : payload) {
        if (zeros >= 2 && quint8(byte) <= 3) {
            out += char(3);
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out += byte;
    }
    return out;
}

// The H.264 sequence parameter set (after its unit's header byte) with its size fields stating
// width × height (multiples of 16, frames only).
inline QByteArray h264SequenceStating(const QByteArray &escapedPayload, quint32 width, quint32 height)
{
    const Bits in(unescaped(escapedPayload));
    int at = 0;
    const quint32 profile = in.read(at, 8);
    in.read(at, 16);
    in.readGolomb(at);
    if (QList<quint32>{100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135}.contains(profile)) {
        const quint32 chroma = in.readGolomb(at);
        if (chroma == 3)
            in.read(at, 1);
        in.readGolomb(at);
        in.readGolomb(at);
        in.read(at, 1);
        if (in.read(at, 1))
            for (int list = 0; list < (chroma != 3 ? 8 : 12); ++list)
                if (in.read(at, 1)) {
                    int last = 8, next = 8;
                    for (int j = 0; j < (list < 6 ? 16 : 64); ++j) {
                        if (next != 0) {
                            const quint32 code = in.readGolomb(at);
                            const int delta = code & 1 ? int((code + 1) / 2) : -int(code / 2);
                            next = (last + delta + 256) % 256;
                        }
                        last = next == 0 ? last : next;
                    }
                }
    }
    in.readGolomb(at);
    const quint32 orderType = in.readGolomb(at);
    if (orderType == 0) {
        in.readGolomb(at);
    } else if (orderType == 1) {
        in.read(at, 1);
        in.readGolomb(at);
        in.readGolomb(at);
        for (quint32 i = 0, cycle = in.readGolomb(at); i < cycle; ++i)
            in.readGolomb(at);
    }
    in.readGolomb(at);
    in.read(at, 1);
    Bits out;
    out.append(in, 0, at);
    in.readGolomb(at);
    in.readGolomb(at);
    in.read(at, 1);
    out.writeGolomb(width / 16 - 1);
    out.writeGolomb(height / 16 - 1);
    out.write(1, 1);
    return escaped(out.terminated(in, at));
}

// The HEVC sequence parameter set (after its unit's two header bytes) stating width × height.
inline QByteArray h265SequenceStating(const QByteArray &escapedPayload, quint32 width, quint32 height)
{
    const Bits in(unescaped(escapedPayload));
    int at = 4;
    const int subLayers = int(in.read(at, 3));
    at += 1 + 96;
    int skip = 0;
    for (int i = 0; i < subLayers; ++i)
        skip += (in.read(at, 1) ? 88 : 0) + (in.read(at, 1) ? 8 : 0);
    at += (subLayers > 0 ? 2 * (8 - subLayers) : 0) + skip;
    in.readGolomb(at);
    if (in.readGolomb(at) == 3)
        in.read(at, 1);
    Bits out;
    out.append(in, 0, at);
    in.readGolomb(at);
    in.readGolomb(at);
    out.writeGolomb(width);
    out.writeGolomb(height);
    return escaped(out.terminated(in, at));
}

// An Annex B stream (start codes) whose sequence parameter sets from the `from`-th on state
// width × height; `h265` for HEVC's.
inline QByteArray annexBStating(const QByteArray &stream, bool h265, int from, quint32 width, quint32 height)
{
    QList<qsizetype> starts;
    for (qsizetype at = 0; (at = stream.indexOf(QByteArray::fromHex("000001"), at)) >= 0; at += 3)
        starts.append(at + 3);
    QByteArray out = stream.left(starts.isEmpty() ? stream.size() : starts.first());
    int seen = 0;
    for (int i = 0; i < starts.size(); ++i) {
        // Up to the next start code, whose leading zero (of four bytes) is the next unit's.
        qsizetype end = i + 1 < starts.size() ? starts[i + 1] - 3 : stream.size();
        QByteArray unit = stream.mid(starts[i], end - starts[i]);
        QByteArray trailingZero;
        if (i + 1 < starts.size() && unit.endsWith('\0')) {
            unit.chop(1);
            trailingZero = QByteArray(1, '\0');
        }
        const int headerBytes = h265 ? 2 : 1;
        const bool sequence = h265 ? ((quint8(unit[0]) >> 1) & 0x3F) == 33 : (quint8(unit[0]) & 0x1F) == 7;
        if (sequence && seen++ >= from) {
            const QByteArray payload = unit.mid(headerBytes);
            unit = unit.left(headerBytes) + (h265 ? h265SequenceStating(payload, width, height)
                                                  : h264SequenceStating(payload, width, height));
        }
        out += unit + trailingZero + (i + 1 < starts.size() ? QByteArray::fromHex("000001") : QByteArray());
    }
    return out;
}

// AV1: a sequence header (its payload) stating width × height, the fields before its size read as
// libaom writes them (one operating point, no timing information).
inline QByteArray av1SequenceStating(const QByteArray &payload, quint32 width, quint32 height)
{
    const Bits in(payload);
    int at = 3 + 1;
    const bool reduced = in.read(at, 1);
    if (reduced) {
        at += 5;
    } else {
        const bool timing = in.read(at, 1);
        Q_ASSERT(!timing);
        const bool displayDelay = in.read(at, 1);
        const int points = int(in.read(at, 5)) + 1;
        for (int i = 0; i < points; ++i) {
            at += 12;
            if (in.read(at, 5) > 7)
                at += 1;
            if (displayDelay && in.read(at, 1))
                at += 4;
        }
    }
    Bits out;
    out.append(in, 0, at);
    const int widthBits = int(in.read(at, 4)) + 1;
    const int heightBits = int(in.read(at, 4)) + 1;
    at += widthBits + heightBits;
    out.write(15, 4);
    out.write(15, 4);
    out.write(width - 1, 16);
    out.write(height - 1, 16);
    return out.terminated(in, at);
}

inline QByteArray leb128(quint64 value)
{
    QByteArray out;
    do {
        quint8 byte = value & 0x7F;
        value >>= 7;
        out += char(value ? byte | 0x80 : byte);
    } while (value);
    return out;
}

// An IVF file of AV1 whose sequence headers from the `from`-th on state width × height; with an
// `extension` byte, each of those comes in a unit with that extension header (its temporal and
// spatial layer).
inline QByteArray av1IvfStating(const QByteArray &ivf, int from, quint32 width, quint32 height,
                                std::optional<quint8> extension = std::nullopt)
{
    QByteArray out = ivf.left(32);
    int seen = 0;
    for (qsizetype at = 32; at + 12 <= ivf.size();) {
        const quint32 frameSize = qFromLittleEndian<quint32>(ivf.constData() + at);
        const QByteArray frame = ivf.mid(at + 12, frameSize);
        QByteArray rewritten;
        for (qsizetype obu = 0; obu < frame.size();) {
            const quint8 header = quint8(frame[obu]);
            const qsizetype headerBytes = header & 4 ? 2 : 1;
            qsizetype sizeAt = obu + headerBytes;
            quint64 length = 0;
            for (int shift = 0;; shift += 7) {
                const quint8 byte = quint8(frame[sizeAt++]);
                length |= quint64(byte & 0x7F) << shift;
                if (!(byte & 0x80))
                    break;
            }
            QByteArray payload = frame.mid(sizeAt, qsizetype(length));
            QByteArray unitHeader = frame.mid(obu, headerBytes);
            if (((header >> 3) & 0xF) == 1 && seen++ >= from) {
                payload = av1SequenceStating(payload, width, height);
                if (extension)
                    unitHeader = QByteArray(1, char(header | 4)) + char(*extension);
            }
            rewritten += unitHeader + leb128(quint64(payload.size())) + payload;
            obu = sizeAt + qsizetype(length);
        }
        QByteArray frameHeader = ivf.mid(at, 12);
        qToLittleEndian(quint32(rewritten.size()), frameHeader.data());
        out += frameHeader + rewritten;
        at += 12 + frameSize;
    }
    return out;
}

} // namespace MovieBitstreams
