// A fast search for a literal byte string in which ASCII letters match in either case: the
// inner loop of the contents search, which must keep up with reading files from the cache.
#pragma once

#include <QByteArray>
#include <cstddef>

class FoldedByteSearch {
public:
    // The needle as typed; it is folded (ASCII letters to lower case) here. Not empty.
    explicit FoldedByteSearch(const QByteArray &needle);

    qsizetype length() const { return m_needle.size(); }
    const QByteArray &foldedNeedle() const { return m_needle; }
    // The offset of the first occurrence in the bytes, or -1.
    qsizetype find(const char *data, qsizetype size) const;

private:
    bool matchesAt(const unsigned char *at) const;

    QByteArray m_needle;
    // The two bytes the vector loop filters on: the first byte and the last one.
    unsigned char m_first = 0, m_last = 0;
    bool m_firstIsLetter = false, m_lastIsLetter = false;
};
