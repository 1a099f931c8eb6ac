/*
 * Prepares paths, names and sizes for display, and matches names against wildcard patterns. The
 * path functions work piece by piece between slashes, hiding or restoring the "localized"
 * extension. The text functions replace characters that would disturb a drawn line, and wildcard
 * matching runs on that drawn form of the name, not on the raw one.
 */
#include "Models/PathDisplay.h"

#include "Models/Paths.h"

#include <QRegularExpression>
#include <QStringList>

namespace LocalizedPathDisplay {

QString name(const QString &p)
{
    const QString standardized = Paths::standardized(p);
    if (standardized == QLatin1String("/"))
        return standardized;
    return Paths::lastComponent(standardized);
}

// Asks for the shown name of each growing prefix: for /a/b first /a, then /a/b. One piece comes
// out for each piece of the standardized path, so restoringLocalizedSuffix can pair the two by
// position.
QString path(const QString &p)
{
    const QString standardized = Paths::standardized(p);
    if (standardized == QLatin1String("/"))
        return standardized;
    QStringList shown;
    QString running;
    for (const QString &component : standardized.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        running += QLatin1Char('/') + component;
        shown << name(running);
    }
    return QLatin1Char('/') + shown.join(QLatin1Char('/'));
}

static bool hasLocalizedExtension(const QString &piece)
{
    return Paths::extension(piece).compare(QLatin1String("localized"), Qt::CaseInsensitive) == 0;
}

static QString joinPieces(const QStringList &pieces, bool absolute)
{
    // "/a/b" splits into "", "a" and "b"; the empty first piece is dropped and its slash put back.
    if (absolute)
        return QLatin1Char('/') + pieces.mid(1).join(QLatin1Char('/'));
    return pieces.join(QLatin1Char('/'));
}

QString pathHidingLocalizedSuffix(const QString &p)
{
    if (p == QLatin1String("/"))
        return p;
    QStringList pieces = p.split(QLatin1Char('/'));
    for (QString &piece : pieces) {
        if (!hasLocalizedExtension(piece))
            continue;
        const QString rest = Paths::deletingExtension(piece);
        // A piece that would shrink to nothing or to "." keeps its full text, so the shown path
        // has no blank or misleading step.
        if (!rest.isEmpty() && rest != QLatin1String("."))
            piece = rest;
    }
    return joinPieces(pieces, p.startsWith(QLatin1Char('/')));
}

QString restoringLocalizedSuffix(const QString &diskPath, const QString &displayPath)
{
    const QStringList disk = diskPath.split(QLatin1Char('/'));
    QStringList shown = displayPath.split(QLatin1Char('/'));
    // With unequal counts a suffix could land on the wrong piece, so the shown text is returned
    // unchanged.
    if (disk.size() != shown.size())
        return displayPath;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Disk "Foo.localized" shown as "Foo" gets its suffix back; a shown piece that still has
        // one is not given a second.
        if (hasLocalizedExtension(disk[i]) && !hasLocalizedExtension(shown[i]))
            shown[i] += QLatin1String(".localized");
    }
    return joinPieces(shown, displayPath.startsWith(QLatin1Char('/')));
}

bool hidesLocalizedSuffix(const QString &n)
{
    return hasLocalizedExtension(n);
}

} // namespace LocalizedPathDisplay

namespace VisibleText {

namespace {

// Controls of C0 and C1, and the characters a text layout treats as line breaks or as a change of
// writing direction (which can make "txt.exe" draw as "exe.txt").
bool needsStandIn(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F;
}

} // namespace

// Swaps one UTF-16 unit for one, so the length and every position stay the same.
QString line(const QString &text)
{
    QString out = text;
    const qsizetype size = out.size();
    QChar *s = nullptr;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        // A proper pair is one character and is stepped over whole; a lone half falls through and
        // is replaced.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        if (!QChar::isSurrogate(c) && !needsStandIn(c))
            continue;
        if (!s)
            s = out.data(); // detaches only for a name that needs it
        s[i] = QChar(standIn);
    }
    return out;
}

// Splits first because line would replace the newlines too; a carriage return is still replaced.
QString lines(const QString &text)
{
    QStringList pieces = text.split(QLatin1Char('\n'));
    for (QString &piece : pieces)
        piece = line(piece);
    return pieces.join(QLatin1Char('\n'));
}

} // namespace VisibleText

namespace WildcardMatching {

// Everything but * and ? is literal, brackets and backslashes included: "a*.t?t" with `whole`
// gives "^a.*\.t.t$". Without the anchors the pattern may match anywhere in a text.
QString globToRegex(const QString &pattern, bool whole)
{
    static const QString special = QStringLiteral(".+()[]{}\\^$|");
    QString regex;
    if (whole)
        regex += QLatin1Char('^');
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            regex += QLatin1String(".*");
        else if (c == QLatin1Char('?'))
            regex += QLatin1Char('.');
        else if (special.contains(c))
            regex += QLatin1Char('\\') + c;
        else
            regex += c;
    }
    if (whole)
        regex += QLatin1Char('$');
    return regex;
}

bool matches(const QString &name, const QString &pattern)
{
    const QString trimmed = pattern.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Tagging by wildcard tests every row of a folder against one pattern: compile it once.
    thread_local QString cachedPattern;
    thread_local QRegularExpression cachedExpression;
    // The cached pattern starts empty and the trimmed one never is, so a thread's first call
    // compiles. Each thread has its own pair, which needs no lock.
    if (trimmed != cachedPattern || !cachedExpression.isValid()) {
        cachedPattern = trimmed;
        cachedExpression = QRegularExpression(globToRegex(trimmed, true), QRegularExpression::CaseInsensitiveOption);
    }
    if (!cachedExpression.isValid())
        return false;
    // The expression engine refuses text with lone surrogates, which is how a name keeps its
    // bytes that are not UTF-8; as drawn, each such byte is one character that "?" matches.
    return cachedExpression.match(VisibleText::line(name)).hasMatch();
}

} // namespace WildcardMatching

namespace TextSizeLimits {

// The unit is chosen by powers of 1024: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1572864 gives
// "1.50 MB".
QString formatBytes(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QLatin1String(" B");
    if (bytes < 1048576)
        return QString::asprintf("%.1f KB", double(bytes) / 1024.0);
    return QString::asprintf("%.2f MB", double(bytes) / 1048576.0);
}

} // namespace TextSizeLimits
