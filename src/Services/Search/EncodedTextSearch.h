// The contents search in a file whose text is not UTF-8 (UTF-16, or a legacy code page of the
// user's languages): its bytes decoded in the file's own encoding, piece by piece as they are
// read, and the term looked for in the text, letter case ignored.
#pragma once

#include "Services/Search/SearchTerm.h"
#include "Services/Text/TextFileEncoding.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

class EncodedTextSearch {
public:
    EncodedTextSearch(const SearchTerm &term, TextFileEncoding encoding);

    // The next bytes of the file, in order; true once the text read so far holds the term. A
    // character or a match split between two calls is found.
    bool feed(QByteArrayView bytes);

private:
    const SearchTerm &m_term;
    QStringDecoder m_decoder; // keeps a character cut by the end of one piece for the next
    QString m_carry;          // the end of the text before, where a match may begin
};
