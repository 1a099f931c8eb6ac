/*
 * Converts between the bytes of a Linux path and QString without loss, and takes paths apart and
 * joins them as plain text. fromNative and toNative are the two ends of the passage; the file URL
 * functions and the folder look-ups go through them, so odd bytes survive there too. The rest
 * works on the text alone, without looking at the disk, except that standardized asks
 * currentFolder when the path is relative.
 */
#include "Models/Paths.h"

#include <QStringList>
#include <QUrl>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Paths {

namespace {

// Bytes 0x80 to 0xFF land on U+DC80 to U+DCFF, low surrogates that strict UTF-8 cannot yield, so
// an escaped byte is never mistaken for a decoded character.
constexpr char16_t escapeBase = 0xDC00; // a lone byte b >= 0x80 is kept as U+DC00 + b
constexpr char16_t replacement = 0xFFFD;

bool isAscii(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    return true;
}

// The length of the valid UTF-8 sequence at p (strict: no overlong forms, no surrogates, nothing
// above U+10FFFF) and its code point; 0 when the byte at p starts none.
int validSequence(const unsigned char *p, const unsigned char *end, char32_t &codePoint)
{
    const unsigned char lead = p[0];
    int length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // Leads 0xC0 and 0xC1 could only spell overlong forms, and 0x80 to 0xBF are continuation
    // bytes, so both fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would spell a
        // surrogate. Were that let through, the bytes ED B2 80 would decode to U+DC80, the same
        // text as the lone byte 80.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end counts as invalid. codePoint is then half filled, so callers
    // may use it only when the result is not 0.
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char c = p[i];
        if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 =
        // U+00E9.
        codePoint = (codePoint << 6) | (c & 0x3F);
    }
    return length;
}

void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// Whether an absolute path is already in its cleaned form: most paths are, and the check spares
// the split and join.
bool isClean(const QString &path)
{
    const qsizetype size = path.size();
    if (size > 1 && path.at(size - 1) == QLatin1Char('/'))
        return false;
    // The first character is taken to be the slash of an absolute path and is not checked.
    qsizetype pieceStart = 1;
    // Running on to i == size checks the last piece as well, which no slash ends.
    for (qsizetype i = 1; i <= size; ++i) {
        if (i < size && path.at(i) != QLatin1Char('/'))
            continue;
        const QStringView piece = QStringView(path).mid(pieceStart, i - pieceStart);
        // The size test lets "/" pass, whose single piece is empty; in "/a//b" the empty piece
        // means the path needs cleaning.
        if ((piece.isEmpty() && size > 1) || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return false;
        pieceStart = i + 1;
    }
    return true;
}

QString cleaned(const QString &absolutePath)
{
    if (isClean(absolutePath))
        return absolutePath;
    QStringList kept;
    for (const QString &piece : absolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            // A ".." at the root is dropped: "/../x" becomes "/x", while "/a/b/../c" becomes
            // "/a/c".
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(piece);
    }
    return QLatin1Char('/') + kept.join(QLatin1Char('/'));
}

QString trimTrailingSlashes(const QString &path)
{
    qsizetype end = path.size();
    // Stopping at 1 keeps the root: "//" becomes "/", and an empty path stays empty.
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    return path.left(end);
}

} // namespace

QString fromNative(const QByteArray &bytes)
{
    if (isAscii(bytes.constData(), bytes.size()))
        return QString::fromLatin1(bytes);
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const unsigned char *end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            out.append(QChar(char16_t(*p++)));
            continue;
        }
        char32_t codePoint = 0;
        if (const int length = validSequence(p, end, codePoint)) {
            out.append(QChar::fromUcs4(codePoint));
            p += length;
        } else {
            // Only one byte is consumed, so decoding picks up again at the very next one: 41 FF 42
            // becomes "A", U+DCFF, "B".
            out.append(QChar(char16_t(escapeBase + *p++)));
        }
    }
    return out;
}

QByteArray toNative(const QString &path)
{
    const qsizetype size = path.size();
    const QChar *s = path.constData();
    bool ascii = true;
    for (qsizetype i = 0; i < size && ascii; ++i)
        ascii = s[i].unicode() < 0x80;
    if (ascii)
        return path.toLatin1();
    QByteArray out;
    // Three bytes per UTF-16 unit is the most needed, as a surrogate pair takes four bytes for two
    // units.
    out.reserve(size * 3);
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = s[i].unicode();
        // Pairs must be tested before escapes: U+1F480 is stored as D83D DC80, and its second half
        // alone would be written as the byte 80.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(s[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(c, s[i + 1].unicode()));
            ++i;
        } else if (c >= escapeBase + 0x80 && c <= escapeBase + 0xFF) {
            out.append(char(c - escapeBase));
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(out, replacement);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

bool hasUndecodableBytes(const QString &path)
{
    const qsizetype size = path.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = path.at(i).unicode();
        // A proper pair is an ordinary character and is skipped whole; any surrogate left over
        // counts, even one outside the escape range.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(path.at(i + 1).unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            return true;
    }
    return false;
}

QUrl fileUrl(const QString &path)
{
    // The bytes are encoded, not the text, so a byte FF becomes "%FF"; slashes stay as separators.
    // The path must be absolute, or its first component would be read as the host.
    return QUrl::fromEncoded("file://" + toNative(path).toPercentEncoding("/"), QUrl::StrictMode);
}

QString fromFileUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return QString();
    // The fully encoded form is ASCII and keeps "%FF" as it stands, so the bytes reach fromNative
    // undamaged.
    return fromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString standardized(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("/");
    if (path.startsWith(QLatin1Char('/')))
        return cleaned(path);
    // When currentFolder falls back to "/", the join starts with "//", which cleaned reduces to
    // one slash.
    return cleaned(currentFolder() + QLatin1Char('/') + path);
}

QString currentFolder()
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return fromNative(QByteArray(buffer.data()));
        // Only a buffer that is too small is worth another try, up to 1 MiB; other failures, such
        // as a deleted folder, give "/".
        if (errno != ERANGE || buffer.size() >= (1u << 20))
            return QStringLiteral("/");
        buffer.resize(buffer.size() * 2);
    }
}

QString homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return fromNative(home);
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(hint > 0 ? hint : 1024));
    passwd pw;
    passwd *found = nullptr;
    // getpwuid_r returns its error instead of setting errno. The strings of pw lie in buffer,
    // which must therefore outlive the conversion below.
    while (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir && *found->pw_dir ? fromNative(QByteArray(found->pw_dir)) : QStringLiteral("/");
}

QString lastComponent(const QString &path)
{
    const QString p = trimTrailingSlashes(path);
    if (p == QLatin1String("/"))
        return p;
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

QString deletingLastComponent(const QString &path)
{
    const QString p = trimTrailingSlashes(path);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    // A bare name has no parent to give, so the result is empty, unlike "/a" and "/", which both
    // give "/".
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return p.left(slash);
}

QString appending(const QString &folder, const QString &name)
{
    // Avoids "//name" at the root; an empty folder gives "/name".
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString extension(const QString &name)
{
    const QString last = lastComponent(name);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || last == QLatin1String("/"))
        return QString();
    // "a.tar.gz" gives "gz"; a trailing dot gives an empty text, just as no dot does.
    return last.mid(dot + 1);
}

QString deletingExtension(const QString &name)
{
    const QString trimmed = trimTrailingSlashes(name);
    const QString last = lastComponent(trimmed);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || last == QLatin1String("/"))
        return trimmed;
    // The cut is counted from the end because name may hold folders: for "/d.x/a.tar.gz" the last
    // component has 8 characters with its dot at 5, so 3 go and "/d.x/a.tar" remains.
    return trimmed.left(trimmed.size() - (last.size() - dot));
}

} // namespace Paths
