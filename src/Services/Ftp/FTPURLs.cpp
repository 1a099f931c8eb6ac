// The URLs and paths built from a location: pure, so they run anywhere and are fuzzed alone.
#include "Services/Ftp/FTPClient.h"

#include <QUrl>

namespace FTPClient {

namespace {

// ASCII letters and digits and - . _ ~ stay; these too, as a URL path allows them.
const QByteArray pathKeeps = QByteArrayLiteral("!$&'()*+,=:@");

QString encodedPath(const QString &path, bool folder)
{
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return QStringLiteral("/");
    QString result;
    for (const QString &piece : pieces)
        result += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(piece, pathKeeps));
    if (folder)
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
