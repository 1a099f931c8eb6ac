/*
 * Decodes each piece and looks for the term's forms in the kept tail plus the new text.
 */
#include "Services/Search/EncodedTextSearch.h"

EncodedTextSearch::EncodedTextSearch(const SearchTerm &term, TextFileEncoding encoding)
    : m_term(term), m_decoder(TextFileEncodings::converterName(encoding))
{
}

bool EncodedTextSearch::feed(QByteArrayView bytes)
{
    if (!m_decoder.isValid())
        return false;
    const QString text = m_carry + m_decoder.decode(bytes);
    for (const QString &form : m_term.textForms())
        if (text.contains(form, Qt::CaseInsensitive))
            return true;
    // One unit less than the longest form is enough: a whole match would have returned above.
    m_carry = text.right(m_term.longestTextForm() - 1);
    return false;
}
