// Reads the fields of a coded picture's header, most significant bit first, as the codings'
// standards write them. Past the end of its bytes it gives zeros and remembers that it ran
// out. In H.264's and HEVC's units it skips the byte that keeps a start code out of the data
// (0x03 after two zero bytes), as their decoders do. Each byte it reads is a step of the reading
// under way; past that reading's budget it reads as if its bytes had ended.
#pragma once

#include "Services/Preview/ReadingSteps.h"

#include <QtGlobal>

class HeaderBits {
public:
    HeaderBits(const uchar *data, qsizetype size, bool unescape = false) : m_data(data), m_size(size), m_unescape(unescape) {}

    // Up to 32 bits as one number.
    quint32 bits(int count)
    {
        quint64 value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 1 | bit();
        return quint32(value);
    }
    bool flag() { return bit() != 0; }
    void skip(int count)
    {
        for (int i = 0; i < count && m_ok; ++i)
            bit();
    }
    // Exp-Golomb: ue(v) of H.264 and HEVC.
    quint32 unsignedGolomb()
    {
        int zeros = 0;
        while (bit() == 0) {
            if (!m_ok || ++zeros > 31) {
                m_ok = false;
                return 0;
            }
        }
        return quint32((quint64(1) << zeros) - 1 + bits(zeros));
    }
    qint32 signedGolomb()
    {
        const quint32 code = unsignedGolomb();
        return code & 1 ? qint32((code + 1) / 2) : -qint32(code / 2);
    }
    // AV1's uvlc(): 32 leading zeros or more stand for the largest value.
    quint32 uvlc()
    {
        int zeros = 0;
        while (bit() == 0 && m_ok)
            ++zeros;
        if (zeros >= 32)
            return 0xFFFFFFFF;
        return quint32((quint64(1) << zeros) - 1 + bits(zeros));
    }
    // Every field so far lay within the bytes.
    bool ok() const { return m_ok; }
    // The bits read so far, those past the end of the bytes included.
    qint64 position() const { return m_position; }

private:
    int bit()
    {
        ++m_position;
        if (m_left == 0) {
            if (!next())
                return 0;
        }
        --m_left;
        return (m_byte >> m_left) & 1;
    }
    bool next()
    {
        if (m_at < m_size && m_unescape && m_zeros >= 2 && m_data[m_at] == 0x03) {
            ++m_at;
            m_zeros = 0;
        }
        if (m_at >= m_size || !ReadingSteps::step()) {
            m_ok = false;
            return false;
        }
        m_byte = m_data[m_at++];
        m_zeros = m_byte == 0 ? m_zeros + 1 : 0;
        m_left = 8;
        return true;
    }

    const uchar *m_data;
    qsizetype m_size;
    bool m_unescape;
    qsizetype m_at = 0;
    uchar m_byte = 0;
    int m_left = 0;
    int m_zeros = 0;
    bool m_ok = true;
    qint64 m_position = 0;
};
