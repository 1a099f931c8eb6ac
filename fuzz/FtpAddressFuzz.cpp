// Locations from any host and path: the URLs handed to libcurl and the paths derived; the same
// bytes as a reply to PWD, and paths counted from the folder it names.
#include "Services/Ftp/FTPClient.h"

#include "Models/Paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A URL for libcurl never holds a blank, a control character, or a query or fragment mark that
// the path or host could have brought in.
void checkURL(const QString &url)
{
    for (const QChar c : url)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == QLatin1Char('?') || c == QLatin1Char('#'))
            std::abort();
    if (!url.startsWith(QLatin1String("ftp://")))
        std::abort();
}

// The path of a file URL, decoded, is the bytes of the path's pieces: libcurl sends the server
// exactly the name it listed.
void checkURLBytes(const QString &url, const QString &path)
{
    // The host never holds a "/" of its own: the path is all after the first one past the scheme.
    const qsizetype start = url.indexOf(QLatin1Char('/'), qsizetype(6));
    if (start < 0 || !url.mid(start).startsWith(QLatin1String("/%2F")))
        std::abort();
    QByteArrayList pieces;
    for (const QString &piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        pieces << Paths::toNative(piece);
    QByteArrayList decoded;
    for (const QByteArray &piece : url.mid(start + 4).toLatin1().split('/'))
        if (!piece.isEmpty())
            decoded << QByteArray::fromPercentEncoding(piece);
    if (decoded != pieces)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // As the program reads a server's bytes: what is not UTF-8 is kept (Paths::fromNative).
    const QString text = Paths::fromNative(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const qsizetype split = text.indexOf(QChar(0x1F));
    FTPDirectoryLocation site;
    site.host = split < 0 ? QStringLiteral("host") : text.left(split);
    const QString raw = split < 0 ? text : text.mid(split + 1);
    site.path = FTPDirectoryLocation::normalizePath(raw);
    site.port = int(size % 65536);

    if (!site.path.startsWith(QLatin1Char('/')) || (site.path.size() > 1 && site.path.endsWith(QLatin1Char('/'))))
        std::abort();
    if (FTPDirectoryLocation::normalizePath(site.path) != site.path)
        std::abort();
    if (const std::optional<QString> parent = site.parentPath())
        if (!parent->startsWith(QLatin1Char('/')) || parent->size() >= site.path.size())
            std::abort();
    checkURL(FTPClient::listingURL(site));
    checkURL(FTPClient::fileURL(site, raw));
    checkURLBytes(FTPClient::fileURL(site, raw), FTPDirectoryLocation::normalizePath(raw));
    checkURL(FTPClient::serverURL(site));
    if (!FTPClient::listingURL(site).endsWith(QLatin1Char('/')))
        std::abort();
    (void)FTPClient::entryURL(site, raw);
    (void)site.displayPath();
    if (FTPClient::isSafePath(raw) && (raw.contains(QLatin1Char('\n')) || raw.contains(QLatin1Char('\r'))))
        std::abort();
    // A server's answer to PWD names an absolute, normalized path that a command may carry, or nothing.
    if (const std::optional<QString> login = FTPClient::parseWorkingDirectory(text)) {
        if (FTPDirectoryLocation::normalizePath(*login) != *login || !FTPClient::isSafePath(*login))
            std::abort();
        const QString resolved = FTPClient::fromLoginFolder(*login, raw);
        if (FTPDirectoryLocation::normalizePath(resolved) != resolved)
            std::abort();
    }
    // An answer read at once has no readings to confirm; each reading is a path from the root
    // that a command may carry.
    const QStringList readings = FTPClient::workingDirectoryReadings(text);
    if (!readings.isEmpty() && FTPClient::parseWorkingDirectory(text))
        std::abort();
    for (const QString &reading : readings)
        if (!reading.startsWith(QLatin1Char('/')) || !FTPClient::isSafePath(reading))
            std::abort();
    return 0;
}
