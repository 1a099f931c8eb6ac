// The URLs and paths built from a location: pure, so they run anywhere and are fuzzed alone.
#include "Services/Ftp/FTPClient.h"

#include "Models/Paths.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace FTPClient {

namespace {

// ASCII letters and digits and - . _ ~ stay; these too, as a URL path allows them.
const QByteArray pathKeeps = QByteArrayLiteral("!$&'()*+,=:@");

// The path begins with an encoded "/" (RFC 1738): the path libcurl sends, in a listing's one CWD
// or with RETR and STOR, is then the absolute one, read from the server's root as a command's path
// is, instead of from the folder the login lands in. Each piece is encoded as the bytes the server
// names it by (Paths::toNative), so that a name that is not UTF-8 reaches the server unchanged.
QString encodedPath(const QString &path, bool folder)
{
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString result = QStringLiteral("/%2F");
    for (qsizetype i = 0; i < pieces.size(); ++i)
        result += (i > 0 ? QStringLiteral("/") : QString()) +
                  QString::fromLatin1(Paths::toNative(pieces[i]).toPercentEncoding(pathKeeps));
    if (folder || pieces.isEmpty())
        result += QLatin1Char('/');
    return result;
}

QString authority(const FTPDirectoryLocation &site)
{
    return QStringLiteral("ftp://") + urlHost(site.host) + QLatin1Char(':') + QString::number(site.port);
}

} // namespace

QString urlHost(const QString &host)
{
    const bool bracketed = host.size() >= 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    const QString inner = bracketed ? host.mid(1, host.size() - 2) : host;
    const bool ipv6 = bracketed || host.contains(QLatin1Char(':'));
    // Whatever could end the host inside a URL is encoded (a zone's "%" too), so a host never
    // turns into a user, a path or a query; libcurl then refuses it as a bad URL. Letters of
    // other scripts stay for international names.
    QString result;
    for (const QChar c : inner) {
        const char16_t u = c.unicode();
        const bool keep = u < 0x80 ? (QChar::isLetterOrNumber(u) || u == '-' || u == '.' || u == '_' || u == '~' ||
                                      (ipv6 && u == ':'))
                                   : (c.isPrint() && !c.isSpace());
        result += keep ? QString(c) : QString::fromLatin1(QUrl::toPercentEncoding(QString(c)));
    }
    return ipv6 ? QLatin1Char('[') + result + QLatin1Char(']') : result;
}

QString listingURL(const FTPDirectoryLocation &site)
{
    return authority(site) + encodedPath(site.path, true);
}

QString fileURL(const FTPDirectoryLocation &site, const QString &remotePath)
{
    return authority(site) + encodedPath(FTPDirectoryLocation::normalizePath(remotePath), false);
}

QString serverURL(const FTPDirectoryLocation &site)
{
    return authority(site) + QLatin1Char('/');
}

QString entryURL(const FTPDirectoryLocation &site, const QString &remotePath)
{
    const QString path = remotePath.startsWith(QLatin1Char('/')) ? remotePath : QLatin1Char('/') + remotePath;
    QUrl url;
    url.setScheme(QStringLiteral("qrn-ftp"));
    url.setHost(QStringLiteral("pane"));
    url.setPath(QLatin1Char('/') + site.profileID.toString(QUuid::WithoutBraces).toUpper() + path, QUrl::DecodedMode);
    if (!url.isValid())
        return QStringLiteral("file:///private/tmp/qrn-ftp");
    return url.toString(QUrl::FullyEncoded);
}

namespace {

// The last line is the reply's own; a multi-line reply only leads up to it. Only its line break
// goes: blanks at its end may be the end of a name.
QString lastReplyLine(QString reply)
{
    while (reply.endsWith(QLatin1Char('\r')) || reply.endsWith(QLatin1Char('\n')))
        reply.chop(1);
    return reply.section(QLatin1Char('\n'), -1);
}

// An unquoted answer's text from the first word that begins with "/" to the line's end; empty
// where the answer is quoted, or names no such word.
QString unquotedPath(const QString &line)
{
    if (!line.startsWith(QLatin1String("257")) || line.contains(QLatin1Char('"')))
        return {};
    for (qsizetype i = 3; i < line.size(); ++i)
        if (line[i] == QLatin1Char('/') && line[i - 1].isSpace())
            return line.mid(i);
    return {};
}

} // namespace

std::optional<QString> parseWorkingDirectory(const QString &reply)
{
    const QString line = lastReplyLine(reply).trimmed();
    if (!line.startsWith(QLatin1String("257")))
        return std::nullopt;
    // A folder named in the server's own absolute form; any other form (a drive letter, a path
    // from somewhere else, a device and a bracketed folder as some systems write it) cannot be
    // walked from "/".
    const auto absolute = [](const QString &path) -> std::optional<QString> {
        if (!path.startsWith(QLatin1Char('/')) || !isSafePath(path))
            return std::nullopt;
        return FTPDirectoryLocation::normalizePath(path);
    };
    const qsizetype open = line.indexOf(QLatin1Char('"'));
    if (open < 0) {
        // Unquoted, as some servers answer ("257 /home/u"): read only where the rest of the line
        // is one path. Where a blank follows, the folder may hold it ("/home/john smith") or the
        // server may say more ("/home/u is the current directory"): the readings are for the
        // server to confirm (workingDirectoryReadings).
        const QString path = unquotedPath(lastReplyLine(reply));
        if (path.isEmpty() || std::any_of(path.cbegin(), path.cend(), [](QChar c) { return c.isSpace(); }))
            return std::nullopt;
        return absolute(path);
    }
    QString path;
    for (qsizetype i = open + 1; i < line.size(); ++i) {
        if (line[i] != QLatin1Char('"')) {
            path += line[i];
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
            path += QLatin1Char('"');
            ++i;
            continue;
        }
        // The closing quote ends the name and a blank begins the comment. A quote followed by
        // anything else is one the server left single inside the name: where the name ends
        // cannot be told, and a guess could name another folder.
        if (i + 1 < line.size() && !line[i + 1].isSpace())
            return std::nullopt;
        return absolute(path);
    }
    return std::nullopt;
}

QStringList workingDirectoryReadings(const QString &reply)
{
    const QString path = unquotedPath(lastReplyLine(reply));
    QStringList readings;
    // Each blank may end the name: every text up to one, and the whole rest of the line.
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && !path[end].isSpace())
            continue;
        const QString reading = path.left(end);
        if (isSafePath(reading) && !readings.contains(reading))
            readings << reading;
    }
    return readings.size() > 1 ? readings : QStringList();
}

QString fromLoginFolder(const QString &loginFolder, const QString &path)
{
    // ".." steps above the login folder, as it did when the server walked the path from there,
    // and never above the root; "." and empty pieces go.
    QStringList pieces;
    for (const QString &piece : (loginFolder + QLatin1Char('/') + path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("..")) {
            if (!pieces.isEmpty())
                pieces.removeLast();
        } else if (piece != QLatin1String("."))
            pieces << piece;
    }
    return QLatin1Char('/') + pieces.join(QLatin1Char('/'));
}

QString childPath(const QString &folder, const QString &name)
{
    return folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
}

bool isSafePath(const QString &path)
{
    for (const QChar c : path)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return false;
    return true;
}

} // namespace FTPClient
