// A search term as the folder search matches it: a literal substring anywhere in a file's name
// or text, letter case ignored; the user cannot type wildcards. Made once per search and then
// only read, by every thread of the search.
#pragma once

#include "Services/Search/FoldedByteSearch.h"

#include <QString>
#include <QStringList>
#include <vector>

class SearchTerm {
public:
    // The term is trimmed of white space here.
    explicit SearchTerm(const QString &term);

    bool isEmpty() const { return m_folded.isEmpty(); }
    const QString &text() const { return m_text; }

    // Whether a name, as the bytes on disk, contains the term. Names are compared in composed
    // form, so a name stored decomposed matches a term typed composed.
    bool matchesName(const char *name, size_t length) const;

    // The byte strings whose presence in a file means it contains the term: the term's UTF-8,
    // in lower and upper case and in composed and decomposed form. Each matches ASCII letters in
    // either case; other letters match in the three cases the list holds.
    const std::vector<FoldedByteSearch> &contentNeedles() const { return m_needles; }
    // The longest and the shortest of them, in bytes.
    qsizetype longestNeedle() const { return m_longestNeedle; }
    qsizetype shortestNeedle() const { return m_shortestNeedle; }
    // The fewest bytes a file holding the term can have, in any encoding.
    qsizetype shortestContent() const { return m_shortestContent; }
    // Whether the term is all ASCII: then the byte needles find it in every encoding in which
    // ASCII stands for itself (all but UTF-16).
    bool isAsciiTerm() const { return m_asciiTerm; }

    // The term as text, composed and decomposed, for a text decoded from another encoding; each
    // is matched ignoring case. The longest of them, in UTF-16 units.
    const QStringList &textForms() const { return m_textForms; }
    qsizetype longestTextForm() const { return m_longestTextForm; }

private:
    QString m_text;
    QString m_folded;         // composed and case-folded
    FoldedByteSearch m_asciiName; // for ASCII names when the term is ASCII
    bool m_asciiTerm = false;
    std::vector<FoldedByteSearch> m_needles;
    qsizetype m_longestNeedle = 0;
    qsizetype m_shortestNeedle = 0;
    qsizetype m_shortestContent = 0;
    QStringList m_textForms;
    qsizetype m_longestTextForm = 0;
};
