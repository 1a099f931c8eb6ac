#include "Services/Preview/StreamFraming.h"

#include "Services/Preview/ReadingSteps.h"

#include <cstring>
#include <optional>

namespace StreamFraming {
namespace {

// The first position from `from` at which a window of four bytes has 0xFF as its third, the window
// within `size`: how the JPEG decoder looks for a marker two bytes ahead of where it stands.
std::optional<qsizetype> markerWindow(const QByteArray &bytes, qsizetype from, qsizetype size)
{
    if (from + 4 > size)
        return std::nullopt;
    const char *data = bytes.constData();
    const void *mark = std::memchr(data + from + 2, 0xFF, size_t(size - from - 2));
    const qsizetype found = mark ? static_cast<const char *>(mark) - data - 2 : size;
    ReadingSteps::step(found - from + 1);
    if (!mark || found + 4 > size)
        return std::nullopt;
    return found;
}

quint32 bigEndian(const char *at, int bytes)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | quint8(at[i]);
    return value;
}

} // namespace

void JpegFrames::take(QByteArrayView piece, const Take &frame)
{
    m_pending.append(piece.data(), piece.size());
    // The decoder parses while what it holds changes, and waits for more at the first want of data.
    for (Step step = Step::frame; step != Step::needData && !m_pending.isEmpty();) {
        step = parse(false);
        if (step == Step::frame) {
            frame(m_frame);
            m_frame.clear();
        }
    }
}

void JpegFrames::end(const Take &frame)
{
    if (!m_pending.isEmpty() && parse(true) == Step::frame)
        frame(m_frame);
    flush();
}

void JpegFrames::flush()
{
    m_pending.clear();
    m_frame.clear();
    m_sawStart = false;
    m_entropyLength = 0;
}

// One call of the decoder's parse: the frame's bytes so far go from `m_pending` to `m_frame`.
JpegFrames::Step JpegFrames::parse(bool atEnd)
{
    qsizetype size = m_pending.size();
    if (atEnd) {
        if (!m_sawStart) {
            m_pending.clear();
            return Step::dropped;
        }
        m_frame += m_pending;
        m_pending.clear();
        return Step::frame;
    }
    if (size < 8)
        return Step::needData;
    if (!m_sawStart) {
        // A start of image whose four bytes lie in all but the last four.
        const qsizetype start = QByteArrayView(m_pending).first(size - 4).indexOf(QByteArrayView("\xFF\xD8", 2));
        ReadingSteps::step(start < 0 ? size : start + 1);
        if (start < 0 || start + 4 > size - 4)
            return Step::needData;
        m_pending.remove(0, start);
        size -= start;
        m_sawStart = true;
    }
    qsizetype added = 0;
    qsizetype offset = 0;
    const auto keep = [&](qsizetype bytes) {
        m_frame += m_pending.left(bytes);
        m_pending.remove(0, bytes);
    };
    for (;;) {
        if (!ReadingSteps::step())
            return Step::needData;
        std::optional<qsizetype> at = markerWindow(m_pending, offset, size);
        const bool resync = at != offset;
        // Fill bytes before the marker's code.
        while (at && quint8(m_pending[*at + 3]) == 0xFF)
            at = markerWindow(m_pending, *at + 1, size);
        if (!at) {
            keep(added);
            return Step::needData;
        }
        offset = *at;
        const quint8 code = quint8(m_pending[offset + 3]);
        if (code == 0xD9 || code == 0xD8) {
            m_sawStart = false;
            keep(code == 0xD9 ? offset + 4 : offset);
            return Step::frame;
        }
        qsizetype length = 0;
        if (code < 0xD0 || code > 0xD7) {
            if (offset + 6 > size) {
                keep(added);
                return Step::needData;
            }
            length = bigEndian(m_pending.constData() + offset + 4, 2);
        }
        // The segment, and two bytes for the next marker.
        if (offset + 2 + 2 + length + 2 > size) {
            keep(added);
            return Step::needData;
        }
        if (code == 0xDA || (code >= 0xD0 && code <= 0xD7)) {
            // Entropy-coded data, to the next marker that is no stuffed byte.
            if (size < offset + 2 + length + m_entropyLength) {
                keep(added);
                return Step::needData;
            }
            qsizetype next = offset + 2 + length + m_entropyLength;
            for (;;) {
                const std::optional<qsizetype> found = markerWindow(m_pending, next, size);
                if (!found) {
                    m_entropyLength = size - offset - 4 - length - 2;
                    keep(added);
                    return Step::needData;
                }
                if (m_pending[*found + 3] != 0) {
                    next = *found;
                    break;
                }
                next = *found + 1;
            }
            m_entropyLength = 0;
            length += next - offset - length - 2;
        }
        if (resync) {
            // Taken for a marker only where another follows the segment it begins.
            const qsizetype after = offset + length + 2;
            if (after + 4 > size || quint8(m_pending[after + 2]) != 0xFF) {
                ++offset;
                continue;
            }
        }
        added += length + 2;
        offset += length + 2;
    }
}

void PngFrames::take(QByteArrayView piece, const Take &frame)
{
    m_pending.append(piece.data(), piece.size());
    QByteArray cut;
    while (!m_pending.isEmpty() && parse(cut)) {
        frame(cut);
        cut.clear();
    }
}

void PngFrames::flush()
{
    m_pending.clear();
    m_read = 0;
}

// One call of the decoder's parse; true with a frame cut from what it holds.
bool PngFrames::parse(QByteArray &frame)
{
    static constexpr char signature[] = "\x89PNG\r\n\x1A\n";
    const qsizetype size = m_pending.size();
    if (size < 8)
        return false;
    const char *data = m_pending.constData();
    qsizetype at = 0;
    if (m_read == 0) {
        if (std::memcmp(data, signature, 8) != 0) {
            for (;;) {
                const qsizetype found = m_pending.indexOf(QByteArrayView(signature, 4), at);
                ReadingSteps::step((found < 0 ? size : found) - at + 1);
                if (found < 0) {
                    // It keeps the last four bytes it looked through and what it had stepped over before.
                    if (size - at - 4 > 0)
                        m_pending.remove(0, size - at - 4);
                    return false;
                }
                at = found;
                if (at + 8 > size)
                    return false;
                if (std::memcmp(data + at, signature, 8) == 0) {
                    // It goes on from the signature with the next piece.
                    m_pending.remove(0, at);
                    return false;
                }
                at += 4;
                if (at > size)
                    return false;
            }
        }
        m_read = 8;
    }
    if (m_read > quint64(size))
        return false;
    at = qsizetype(m_read);
    for (;;) {
        if (!ReadingSteps::step())
            return false;
        if (at + 8 > size)
            return false;
        const quint32 length = bigEndian(data + at, 4);
        const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
        // Its data and checksum; the decoder adds their sizes in 32 bits.
        const quint32 skipped = length + 4;
        if (quint64(at) + 8 + skipped > quint64(size))
            return false;
        at += 8 + qsizetype(skipped);
        if (end) {
            frame = m_pending.left(at);
            m_pending.remove(0, at);
            m_read = 0;
            return true;
        }
        m_read += quint32(length + 12);
    }
}

void StartCodeUnits::take(QByteArrayView piece, const Take &unit)
{
    const char *data = piece.data();
    const qsizetype size = piece.size();
    qsizetype keptFrom = 0;
    for (qsizetype at = 0; at < size; ++at) {
        if (m_kindNext) {
            m_kindNext = false;
            m_inUnit = true;
            m_keeping = m_kept(quint8(data[at]));
            m_unit.clear();
            keptFrom = at;
        }
        // Most bytes are neither zeros nor a start code's last: looked through fast.
        if (m_zeros == 0 && data[at] != 0) {
            const void *zero = std::memchr(data + at, 0, size_t(size - at));
            const qsizetype next = zero ? static_cast<const char *>(zero) - data : size;
            ReadingSteps::step(next - at);
            at = next - 1;
            continue;
        }
        const quint8 byte = quint8(data[at]);
        ReadingSteps::step();
        if (m_zeros >= 2 && byte == 1) {
            if (m_inUnit) {
                if (m_keeping)
                    m_unit.append(data + keptFrom, at + 1 - keptFrom);
                // The start code is no part of the unit before it.
                m_unit.chop(qMin<qsizetype>(m_unit.size(), 3));
                finish(unit);
            }
            m_zeros = 0;
            m_kindNext = true;
            continue;
        }
        m_zeros = byte == 0 ? qMin(m_zeros + 1, 2) : 0;
        if (m_keeping && m_unit.size() + (at + 1 - keptFrom) >= longestKept) {
            m_unit.append(data + keptFrom, at + 1 - keptFrom);
            finish(unit);
            m_inUnit = false;
        }
    }
    if (m_keeping) {
        m_unit.append(data + keptFrom, size - keptFrom);
        if (m_unit.size() >= longestKept) {
            finish(unit);
            m_inUnit = false;
        }
    }
}

void StartCodeUnits::end(const Take &unit)
{
    if (m_inUnit)
        finish(unit);
    flush();
}

void StartCodeUnits::flush()
{
    m_unit.clear();
    m_inUnit = m_kindNext = m_keeping = false;
    m_zeros = 0;
}

void StartCodeUnits::finish(const Take &unit)
{
    if (m_keeping && !m_unit.isEmpty())
        unit(m_unit);
    m_unit.clear();
    m_keeping = false;
}

} // namespace StreamFraming
