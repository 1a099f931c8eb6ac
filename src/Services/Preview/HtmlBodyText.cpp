// The plain text of an HTML document's body, for the text viewer: a fixed pipeline of searches
// and replacements, no parser. Part of FilePreviewSupport.
#include "Services/Preview/FilePreviewSupport.h"

#include "Services/Text/BlankTrimming.h"

#include <QRegularExpression>

namespace FilePreviewSupport {

namespace {

// A block ends its line at its closing tag; its opening tag is left to anyTag, except a list
// item's, which listItemStarts takes first.
const QRegularExpression &lineEndingTags()
{
    static const QRegularExpression re(
        QStringLiteral("<br\\s*/?>|</(?:p|div|tr|li|blockquote|pre|h[1-6])\\s*>"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &listItemStarts()
{
    // The word boundary keeps a link tag, which begins with the same two letters, from counting as
    // a list item.
    static const QRegularExpression re(QStringLiteral("<li\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &anyTag()
{
    static const QRegularExpression re(QStringLiteral("<[^>]+>"));
    return re;
}

const QRegularExpression &blankRuns()
{
    // The no-break space is in the class because a numeric reference such as &#160; has already
    // been decoded to one when this runs.
    static const QRegularExpression re(QStringLiteral("[ \\t\\x{00a0}]+"));
    return re;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

// The character a numeric reference stands for; none when it must vanish.
std::optional<QString> numericReference(const QString &digits)
{
    bool ok = false;
    const bool hex = digits.startsWith(QLatin1Char('x'));
    const qulonglong value = hex ? digits.mid(1).toULongLong(&ok, 16) : digits.toULongLong(&ok, 10);
    // The parse fails for numbers beyond 64 bits and for hex digits without the x, such as 1F,
    // which the caller's pattern lets through. Surrogates and values past 0x10FFFF are no
    // characters of their own. For x41 the value is 65, the letter A.
    if (!ok || value > 0xFFFFFFFFull || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    const char32_t scalar = char32_t(value);
    return QString::fromUcs4(&scalar, 1);
}

} // namespace

// The order of the steps matters. Blocks go before tags, since dropping only a script's tags would
// leave its code as text. References are decoded once the tags are gone, so that an escaped angle
// bracket stays visible text and is not taken for the start of a tag.
QString htmlBodyPlainText(const QString &html)
{
    QString text = stripBlocks(bodyFragment(html), {QStringLiteral("script"), QStringLiteral("style"),
                                                    QStringLiteral("noscript"), QStringLiteral("template")});
    text.replace(lineEndingTags(), QStringLiteral("\n"));
    text.replace(listItemStarts(), QStringLiteral("\n"));
    // A space rather than nothing keeps the words of neighbouring table cells apart; blankRuns
    // later shrinks what piles up.
    text.replace(anyTag(), QStringLiteral(" "));
    text = decodeEntities(text);

    // Splitting after the decoding lets a reference such as &#10; break a line too.
    QStringList lines{QString()};
    for (const QChar c : std::as_const(text)) {
        if (isLineBreak(c))
            lines.append(QString());
        else
            lines.last().append(c);
    }

    // Two list items a and b arrive as the lines empty, a, empty, b, empty: the first is dropped,
    // the middle one stays, and the last is appended here but removed by the loop below.
    QStringList kept;
    bool previousNonEmpty = false;
    for (QString line : std::as_const(lines)) {
        line = BlankTrimming::trimmed(line.replace(blankRuns(), QStringLiteral(" ")));
        const bool empty = line.isEmpty();
        // Runs of empty lines shrink to one; leading ones vanish.
        if (!empty || (previousNonEmpty && !kept.isEmpty()))
            kept.append(line);
        previousNonEmpty = !empty;
    }
    while (!kept.isEmpty() && kept.last().isEmpty())
        kept.removeLast();
    return kept.join(QLatin1Char('\n'));
}

// Input without a complete opening body tag comes back whole, so that a bare fragment still gives
// text; without a closing tag the body runs to the end.
QString bodyFragment(const QString &html)
{
    const qsizetype bodyTag = html.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    if (bodyTag < 0)
        return html;
    const qsizetype close = html.indexOf(QLatin1Char('>'), bodyTag + 5);
    if (close < 0)
        return html;
    const qsizetype start = close + 1;
    if (start >= html.size())
        return QString();
    const qsizetype end = html.indexOf(QLatin1String("</body"), start, Qt::CaseInsensitive);
    return end < 0 ? html.mid(start) : html.mid(start, end - start);
}

QString stripBlocks(const QString &text, const QStringList &tags)
{
    QString out = text;
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    for (const QString &tag : tags) {
        const QString name = QRegularExpression::escape(tag);
        // The lazy match ends each block at its nearest closing tag, so text between two scripts
        // survives.
        out.replace(QRegularExpression(QStringLiteral("<%1\\b[^>]*>.*?</%1\\s*>").arg(name), options), QString());
        // An opening tag still present has no closing tag after it, so everything from it to the
        // end goes. Run first, this would also take the text after a properly closed block.
        out.replace(QRegularExpression(QStringLiteral("<%1\\b[^>]*>.*").arg(name), options), QString());
    }
    return out;
}

QString decodeEntities(const QString &text)
{
    static const QRegularExpression numeric(QStringLiteral("&#(x?[0-9A-Fa-f]+);"));
    QString out = text;
    QList<QRegularExpressionMatch> matches;
    // The positions are found in text and hold for out because the two are still equal here.
    for (auto it = numeric.globalMatch(text); it.hasNext();)
        matches.append(it.next());
    // Last to first, so that each replacement leaves the earlier positions valid.
    for (auto m = matches.crbegin(); m != matches.crend(); ++m)
        out.replace(m->capturedStart(), m->capturedLength(), numericReference(m->captured(1)).value_or(QString()));

    // Coming after the numeric pass, this leaves &amp;#65; as the text &#65; and not as A.
    static const std::pair<const char *, const char *> named[] = {
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"},
        // Last, so that an escaped reference ends as its text and is not decoded twice.
        {"&amp;", "&"},
    };
    for (const auto &[reference, character] : named)
        out.replace(QLatin1String(reference), QLatin1String(character), Qt::CaseInsensitive);
    return out;
}

} // namespace FilePreviewSupport
