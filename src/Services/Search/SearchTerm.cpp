/*
 * Prepares a search term once in the forms that matching needs: a folded string for names, byte
 * needles for raw file contents and text forms for decoded contents. The constructor does all the
 * work, and an empty term leaves the needles and text forms empty.
 */
#include "Services/Search/SearchTerm.h"

#include "Models/Paths.h"

#include <QList>

namespace {

bool isAscii(const char *bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (uchar(bytes[i]) >= 0x80)
            return false;
    return true;
}

QString foldedForm(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace

SearchTerm::SearchTerm(const QString &term)
    : m_text(term.trimmed()),
      m_folded(foldedForm(m_text)),
      m_asciiName(m_text.toUtf8())
{
    const QByteArray utf8 = m_text.toUtf8();
    m_asciiTerm = isAscii(utf8.constData(), size_t(utf8.size()));
    if (m_text.isEmpty())
        return;
    QList<QByteArray> forms;
    // For "Ä" the six combinations give three needles: composed "Ä", composed "ä", and one
    // decomposed form, whose base letter is ASCII and so matches in both cases.
    for (const QString &cased : {m_text, m_text.toLower(), m_text.toUpper()}) {
        for (auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
            const QByteArray bytes = cased.normalized(form).toUtf8();
            // ASCII letters match in either case anyway: forms that differ only there are one.
            const QByteArray key = FoldedByteSearch(bytes).foldedNeedle();
            if (!forms.contains(key)) {
                forms << key;
                m_needles.emplace_back(bytes);
                m_longestNeedle = std::max(m_longestNeedle, bytes.size());
                // Zero means that no needle has been measured yet.
                m_shortestNeedle = m_shortestNeedle ? std::min(m_shortestNeedle, bytes.size()) : bytes.size();
            }
        }
    }
    // The composed form goes first; the shortest content below is taken from it.
    for (auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
        const QString text = m_text.normalized(form);
        if (!m_textForms.contains(text))
            m_textForms << text;
        m_longestTextForm = std::max(m_longestTextForm, text.size());
    }
    // Every UTF-16 unit of the composed term takes at least one byte in any encoding.
    m_shortestContent = std::min(m_shortestNeedle, m_textForms.first().size());
}

bool SearchTerm::matchesName(const char *name, size_t length) const
{
    // Every string contains the empty one, so an empty term would otherwise match every name.
    if (m_folded.isEmpty())
        return false;
    // The name must be ASCII too: an "e" followed by a combining accent composes to "é", which the
    // term "e" must not match.
    if (m_asciiTerm && isAscii(name, length))
        return m_asciiName.find(name, qsizetype(length)) >= 0;
    return foldedForm(Paths::fromNative(QByteArray::fromRawData(name, qsizetype(length)))).contains(m_folded);
}
