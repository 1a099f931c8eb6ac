#include "Services/Search/FoldedByteSearch.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline unsigned char fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c | 0x20 : c;
}

inline bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

FoldedByteSearch::FoldedByteSearch(const QByteArray &needle)
{
    m_needle.resize(needle.size());
    for (qsizetype i = 0; i < needle.size(); ++i)
        m_needle[i] = char(fold(uchar(needle[i])));
    if (m_needle.isEmpty())
        return;
    m_first = uchar(m_needle.front());
    m_last = uchar(m_needle.back());
    m_firstIsLetter = isLetter(m_first);
    m_lastIsLetter = isLetter(m_last);
}

bool FoldedByteSearch::matchesAt(const unsigned char *at) const
{
    const auto *needle = reinterpret_cast<const unsigned char *>(m_needle.constData());
    for (qsizetype i = 0; i < m_needle.size(); ++i)
        if (fold(at[i]) != needle[i])
            return false;
    return true;
}

qsizetype FoldedByteSearch::find(const char *data, qsizetype size) const
{
    const qsizetype m = m_needle.size();
    if (m == 0 || size < m)
        return -1;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    const qsizetype lastStart = size - m;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen starts at once: a start is a candidate when its first byte and the byte m-1 later
    // both fit (letters compared with their case bit set), and only candidates are compared in
    // full. Setting the case bit also folds a few punctuation bytes together, which the full
    // comparison sorts out.
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i first = _mm_set1_epi8(char(m_first));
    const __m128i last = _mm_set1_epi8(char(m_last));
    const __m128i firstCase = m_firstIsLetter ? caseBit : _mm_setzero_si128();
    const __m128i lastCase = m_lastIsLetter ? caseBit : _mm_setzero_si128();
    for (; i + 16 <= lastStart + 1; i += 16) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i)), firstCase);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i + m - 1)), lastCase);
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (matchesAt(bytes + i + bit))
                return i + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; i <= lastStart; ++i) {
        if (fold(bytes[i]) == m_first && fold(bytes[i + m - 1]) == m_last && matchesAt(bytes + i))
            return i;
    }
    return -1;
}
