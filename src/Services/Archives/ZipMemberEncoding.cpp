/*
 * Turns a NewMember into the bytes a ZIP archive holds for it. encode() starts from describe(),
 * which settles name, stamp and attributes, then takes the content's CRC-32 and deflates it where
 * that applies. localHeader() and centralRecord() serialise the resulting EncodedMember, so its
 * CRC and sizes must be final before the central record is built. refuseNamesNotKept() stands
 * apart from that path: it decodes each name the way the reader would and compares the result with
 * the path.
 */
#include "Services/Archives/ZipMemberEncoding.h"

#include "Models/AppLanguage.h"
#include "Models/FileSystemError.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/LocalClock.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Archives/ZipRecords.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace ZipArchiveService {

namespace R = ZipRecords;

namespace {

// The high byte is R::unixHost, which tells a reader that the upper half of the external
// attributes holds a Unix mode.
constexpr quint16 versionMadeByUnix = (3 << 8) | 30;
constexpr quint16 versionNeeded = 20;

[[noreturn]] void tooLarge()
{
    throw ZipArchiveError::compressFailed(QStringLiteral("Name or file is too large"));
}

// The source file's bytes, read to its end. One that ends before the size it had when it was
// opened was cut short meanwhile (opened again with O_TRUNC to be written anew): what was read is a
// piece of neither version.
QByteArray readSource(const NewMember &member, const std::function<void(const LocalPath &)> &opened)
{
    const LocalPath &file = *member.sourceFile;
    // With O_NOFOLLOW a path whose last part is a symbolic link fails to open instead of yielding
    // its target's content.
    const int fd = ::open(file.native().constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw FileSystemError::system(errno, QStringLiteral("Cannot read"), file.path());
    struct stat atOpen {};
    if (::fstat(fd, &atOpen) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw FileSystemError::system(error, QStringLiteral("Cannot read"), file.path());
    }
    if (opened)
        opened(file);
    QByteArray data;
    char buffer[256 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw FileSystemError::system(error, QStringLiteral("Cannot read"), file.path());
        }
        if (n == 0)
            break;
        data.append(buffer, n);
        // Tested after each chunk, so an oversized or still growing file is given up just past the
        // 32-bit limit and not read to its end.
        if (data.size() > qint64(0xFFFFFFFF)) {
            ::close(fd);
            tooLarge();
        }
    }
    ::close(fd);
    // Only a shorter result is refused; a file that grew while it was read passes with the bytes
    // found.
    if (data.size() < qint64(atOpen.st_size))
        throw ZipArchiveError::cutShort(member.path);
    return data;
}

} // namespace

std::pair<quint16, quint16> dosStamp(const QDateTime &moment)
{
    const std::tm local = LocalClock::fields(std::time_t(moment.toSecsSinceEpoch()));
    // The DOS year has seven bits counted from 1980. A year outside the range is pinned to its
    // nearer end, while month, day and time stay as they were.
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    // Seconds are kept in steps of two, so 13:45:31 packs as 13, 45 and 15, giving 28079. A leap
    // second of 60 counts as 59.
    const quint16 time = quint16((local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2));
    const quint16 date = quint16(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return {time, date};
}

QByteArray deflateRaw(QByteArrayView data)
{
    z_stream stream{};
    // Negative window bits give a raw deflate stream without zlib header or trailer, the form
    // inflateRaw() reads back.
    int code = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (code != Z_OK)
        throw ZipArchiveError::compressFailed(QStringLiteral("deflateInit failed (%1)").arg(code));
    // Room for the worst case lets the single Z_FINISH call below complete the stream; any result
    // but Z_STREAM_END is therefore an error.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))) + 1, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    code = deflate(&stream, Z_FINISH);
    const qsizetype produced = qsizetype(stream.total_out);
    // Released before the result is tested, so that the throw below leaks nothing.
    deflateEnd(&stream);
    if (code != Z_STREAM_END)
        throw ZipArchiveError::compressFailed(QStringLiteral("deflate failed (%1)").arg(code));
    out.truncate(produced);
    return out;
}

NameField nameField(const QString &path)
{
    return {Paths::toNative(path), Paths::hasUndecodableBytes(path) ? quint16(0) : R::utf8NameFlag};
}

namespace {

// The key of the text that says why the name would not come back, or nothing when it would.
const char *nameNotKept(const QString &path)
{
    const NameField field = nameField(path);
    // If the listed path differs only by backslashes turned into slashes, as a\b listed as a/b,
    // the backslash is to blame; any other difference is put down to encoding.
    if (const QString listed = listedPath(field.bytes, field.flags & R::utf8NameFlag); listed != path)
        return listed == QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')) ? "zip.name_backslash"
                                                                                : "zip.name_encoding";
    // The slash that ends a folder's path is left out of the comparison: "docs/" must come back
    // from safeMemberPath() as "docs".
    const QStringView placed = path.endsWith(QLatin1Char('/')) ? QStringView(path).chopped(1) : QStringView(path);
    const std::optional<QString> safe = ArchiveExtraction::safeMemberPath(path);
    if (!safe || safe->isEmpty() || *safe != placed)
        return "zip.name_not_extractable";
    return nullptr;
}

} // namespace

void refuseNamesNotKept(const QList<NewMember> &members)
{
    for (const NewMember &m : members)
        if (const char *key = nameNotKept(m.path)) {
            const QString shown = m.path.endsWith(QLatin1Char('/')) ? m.path.chopped(1) : m.path;
            throw ZipArchiveError::nameNotKept(
                AppLanguages::localized(QString::fromLatin1(key)).arg(VisibleText::line(shown)));
        }
}

EncodedMember describe(const NewMember &member)
{
    EncodedMember e;
    NameField name = nameField(member.path);
    e.name = std::move(name.bytes);
    e.flags = name.flags;
    // The name is measured in encoded bytes, not characters, because its length field has 16 bits.
    // A source file's size is checked later, in readSource().
    if (e.name.size() > 0xFFFF || member.data.size() > qint64(0xFFFFFFFF))
        tooLarge();
    const QDateTime moment = member.modified.value_or(QDateTime::currentDateTime());
    std::tie(e.dosTime, e.dosDate) = dosStamp(moment);
    // The extra field holds 32 signed bits; a moment beyond them is pinned to the limit and does
    // not wrap round.
    e.unixTime = qint32(std::clamp<qint64>(moment.toSecsSinceEpoch(), INT32_MIN, INT32_MAX));
    mode_t type = S_IFREG;
    mode_t permissions = 0644;
    if (member.kind == NewMember::Kind::folder) {
        type = S_IFDIR;
        permissions = 0755;
    } else if (member.kind == NewMember::Kind::link) {
        type = S_IFLNK;
        permissions = 0777;
    }
    // The mask drops any file type bits from the given permissions, so the member's kind alone
    // decides the type; setuid, setgid and sticky bits survive.
    permissions = member.permissions.value_or(permissions) & 07777;
    // A regular file with mode 0644 gives 0x81A40000.
    e.externalAttributes = (quint32(type | permissions) << 16) | (member.isDirectory() ? R::dosDirectoryAttribute : 0);
    return e;
}

EncodedMember encode(const NewMember &member, const std::function<void(const LocalPath &)> &sourceOpened)
{
    EncodedMember e = describe(member);
    // A folder keeps the defaults: stored, with no payload and zero CRC and sizes.
    if (member.kind == NewMember::Kind::folder)
        return e;
    const QByteArray content = member.sourceFile ? readSource(member, sourceOpened) : member.data;
    e.size = content.size();
    e.crc = quint32(crc32_z(0, reinterpret_cast<const Bytef *>(content.constData()), size_t(content.size())));
    // Links and empty files stay stored, where both sizes must agree; deflating nothing would
    // still produce a few bytes.
    if (member.kind == NewMember::Kind::link || content.isEmpty()) {
        e.payload = content;
    } else {
        e.method = R::methodDeflate;
        e.payload = deflateRaw(content);
        // Data that does not compress can grow slightly when deflated, so content within the limit
        // may still exceed it here.
        if (e.payload.size() > qint64(0xFFFFFFFF))
            throw ZipArchiveError::compressFailed(QStringLiteral("ZIP is too large"));
    }
    e.payloadSize = e.payload.size();
    return e;
}

namespace {

QByteArray timestampExtra(qint32 unixTime)
{
    QByteArray extra;
    R::appendUInt16(extra, R::extendedTimestampId);
    // The length of what follows: one flag byte and four bytes of time.
    R::appendUInt16(extra, 5);
    extra.append(char(1)); // the modification time only
    R::appendUInt32(extra, quint32(unixTime));
    return extra;
}

} // namespace

namespace {

// The fields local header and central record share, from the flags to the extra length.
void appendSharedFields(QByteArray &out, const EncodedMember &m, qsizetype extraLength)
{
    // The order is fixed by the format, compressed size before full size. These 24 bytes follow 6
    // in the local header, making R::localSize, and put the CRC at localCrcOffset; changing a
    // width here breaks both records.
    R::appendUInt16(out, m.flags);
    R::appendUInt16(out, m.method);
    R::appendUInt16(out, m.dosTime);
    R::appendUInt16(out, m.dosDate);
    R::appendUInt32(out, m.crc);
    R::appendUInt32(out, quint32(m.payloadSize));
    R::appendUInt32(out, quint32(m.size));
    R::appendUInt16(out, quint16(m.name.size()));
    R::appendUInt16(out, quint16(extraLength));
}

} // namespace

QByteArray localHeader(const EncodedMember &m)
{
    const QByteArray extra = timestampExtra(m.unixTime);
    QByteArray out;
    out.reserve(R::localSize + m.name.size() + extra.size());
    R::appendUInt32(out, R::localSignature);
    R::appendUInt16(out, versionNeeded);
    appendSharedFields(out, m, extra.size());
    return out + m.name + extra;
}

QByteArray centralRecord(const EncodedMember &m, quint32 localOffset)
{
    const QByteArray extra = timestampExtra(m.unixTime);
    QByteArray out;
    out.reserve(R::centralSize + m.name.size() + extra.size());
    R::appendUInt32(out, R::centralSignature);
    R::appendUInt16(out, versionMadeByUnix);
    R::appendUInt16(out, versionNeeded);
    appendSharedFields(out, m, extra.size());
    R::appendUInt16(out, 0); // comment
    R::appendUInt16(out, 0); // disk
    R::appendUInt16(out, 0); // internal attributes
    R::appendUInt32(out, m.externalAttributes);
    // Where this member's local header begins; extract() looks for the local signature at that
    // position.
    R::appendUInt32(out, localOffset);
    return out + m.name + extra;
}

} // namespace ZipArchiveService
