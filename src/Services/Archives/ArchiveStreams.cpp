#include "Services/Archives/ArchiveStreams.h"

#include "Models/Paths.h"
#include "Services/Archives/ArchiveFileStamp.h"
#include "Services/Archives/ArchiveNames.h"
#include "Services/Transfer/TransferSupport.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTimeZone>
#include <archive.h>
#include <algorithm>
#include <archive_entry.h>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ArchiveStreams {

namespace {

constexpr size_t blockSize = 64 * 1024;
// Tables of contents kept at once; a session rarely browses more archives than this.
constexpr qsizetype cachedArchives = 32;

// libarchive converts names to the calling thread's locale. Under the C locale a name that is
// not ASCII fails to convert (an LHA member with a Shift_JIS name even stops the read), so the
// reading thread works in a UTF-8 locale for the duration, whatever the program runs under.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale()
    {
        static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (utf8)
            m_previous = ::uselocale(utf8);
    }
    ~Utf8ThreadLocale()
    {
        if (m_previous)
            ::uselocale(m_previous);
    }
    Utf8ThreadLocale(const Utf8ThreadLocale &) = delete;
    Utf8ThreadLocale &operator=(const Utf8ThreadLocale &) = delete;

private:
    locale_t m_previous = locale_t(nullptr);
};

// A header the library could not read; the caller words it as a listing's or a read's failure.
struct DamagedArchive {
    QString reason;
};

QString libraryMessage(struct archive *a, const char *fallback)
{
    const char *text = archive_error_string(a);
    return QString::fromUtf8(text && *text ? text : fallback);
}

// One pass over an archive's headers.
class Reader {
public:
    explicit Reader(ArchiveFormat format)
        : m_archive(archive_read_new()), m_lha(format == ArchiveFormat::lha)
    {
        if (m_lha) {
            archive_read_support_format_lha(m_archive);
            // The header's bytes pass through unchanged as Latin-1 characters; they are decoded
            // here (UTF-8, CP932, Shift_JIS), not by the library's guess.
            archive_read_set_format_option(m_archive, "lha", "hdrcharset", "ISO-8859-1");
        } else {
            archive_read_support_filter_gzip(m_archive);
            archive_read_support_format_tar(m_archive);
            archive_read_support_format_gnutar(m_archive);
        }
        // An empty file is an archive without members, as the tools see it.
        archive_read_support_format_empty(m_archive);
    }
    ~Reader() { archive_read_free(m_archive); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    void openFd(int fd)
    {
        if (archive_read_open_fd(m_archive, fd, blockSize) != ARCHIVE_OK)
            throw DamagedArchive{libraryMessage(m_archive, "cannot open the archive")};
    }
    void openMemory(QByteArrayView bytes)
    {
        if (archive_read_open_memory(m_archive, bytes.data(), size_t(bytes.size())) != ARCHIVE_OK)
            throw DamagedArchive{libraryMessage(m_archive, "cannot open the archive")};
    }

    // The next header, or null at the end. Throws DamagedArchive.
    struct archive_entry *next()
    {
        for (;;) {
            struct archive_entry *entry = nullptr;
            const int r = archive_read_next_header(m_archive, &entry);
            if (r == ARCHIVE_EOF)
                return nullptr;
            if (r == ARCHIVE_RETRY)
                continue;
            if (r < ARCHIVE_WARN)
                throw DamagedArchive{libraryMessage(m_archive, "damaged archive")};
            return entry;
        }
    }

    // A name of the header decoded as member names are, from the library's text in the
    // locale's encoding or, failing that, in UTF-8.
    QString decoded(const char *mbs, const char *utf8) const
    {
        const QByteArray raw(mbs ? mbs : utf8 ? utf8 : "");
        if (m_lha) {
            // Bytes carried as Latin-1 come back as they were stored; a name the header stored
            // as UTF-16 comes back as real text and is kept.
            const QString carried = QString::fromUtf8(raw);
            if (!std::all_of(carried.cbegin(), carried.cend(), [](QChar c) { return c.unicode() <= 0xFF; }))
                return carried;
            return ArchiveNames::decode(carried.toLatin1());
        }
        return ArchiveNames::decode(raw);
    }

    // The cleaned, decoded path of a header; empty for the archive's own "./" entry.
    QString path(struct archive_entry *entry) const
    {
        return ArchiveNames::cleanMemberPath(decoded(archive_entry_pathname(entry), archive_entry_pathname_utf8(entry)));
    }

    ArchiveMember member(struct archive_entry *entry, const QString &path) const
    {
        ArchiveMember m;
        m.path = path;
        m.isDirectory = archive_entry_filetype(entry) == AE_IFDIR || path.endsWith(QLatin1Char('/'));
        if (m.isDirectory && !m.path.endsWith(QLatin1Char('/')))
            m.path += QLatin1Char('/');
        const char *hardlink = archive_entry_hardlink(entry);
        const char *hardlinkUtf8 = hardlink ? nullptr : archive_entry_hardlink_utf8(entry);
        if (!m.isDirectory && (hardlink || hardlinkUtf8)) {
            m.link = ArchiveLink::hard;
            m.linkTarget = ArchiveNames::cleanMemberPath(decoded(hardlink, hardlinkUtf8));
        } else if (!m.isDirectory && archive_entry_filetype(entry) == AE_IFLNK) {
            m.link = ArchiveLink::symbolic;
            m.linkTarget = decoded(archive_entry_symlink(entry), archive_entry_symlink_utf8(entry));
        }
        const mode_t type = archive_entry_filetype(entry);
        m.isSpecial = type == AE_IFIFO || type == AE_IFCHR || type == AE_IFBLK || type == AE_IFSOCK;
        m.permissions = quint16(archive_entry_perm(entry) & 07777);
        if (!m.isDirectory && archive_entry_size_is_set(entry))
            m.size = std::max<la_int64_t>(0, archive_entry_size(entry));
        if (archive_entry_mtime_is_set(entry))
            m.modificationDate = QDateTime::fromMSecsSinceEpoch(qint64(archive_entry_mtime(entry)) * 1000 +
                                                                archive_entry_mtime_nsec(entry) / 1000000,
                                                                QTimeZone::utc());
        return m;
    }

    QList<ArchiveMember> members()
    {
        QList<ArchiveMember> out;
        while (struct archive_entry *entry = next()) {
            const QString p = path(entry);
            if (!p.isEmpty())
                out.append(member(entry, p));
        }
        return out;
    }

    // The data of the current member, in chunks; stops at the cap or past the stated size.
    void stream(struct archive_entry *entry, const QString &item, qint64 maxBytes, const ByteSink &sink)
    {
        const qint64 stated = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        qint64 total = 0;
        char block[blockSize];
        for (;;) {
            const la_ssize_t n = archive_read_data(m_archive, block, sizeof block);
            if (n == 0)
                return;
            if (n < 0)
                throw ArchiveError::extractFailed(item, libraryMessage(m_archive, "damaged member data"));
            if (total + n > maxBytes)
                throw ArchiveError::extractFailed(
                    item, QStringLiteral("the member is larger than %1 bytes").arg(maxBytes));
            if (stated >= 0 && total + n > stated)
                throw ArchiveError::extractFailed(item, QStringLiteral("more data than the header states"));
            total += n;
            sink(block, qsizetype(n));
        }
    }

    QByteArray data(struct archive_entry *entry, const QString &item, qint64 maxBytes)
    {
        QByteArray out;
        stream(entry, item, maxBytes, [&out](const char *bytes, qsizetype length) { out.append(bytes, length); });
        return out;
    }

private:
    struct archive *m_archive;
    bool m_lha;
};

struct CachedIndex {
    FileStamp stamp;
    ArchiveFormat format;
    QList<ArchiveMember> members;
};

// Guards `cache`; never held while an archive is read.
QMutex cacheLock;
QHash<QString, CachedIndex> cache;
std::atomic<int> walks{0};

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Throws DamagedArchive with the system's reason when the file cannot be opened or is not a
// plain file: a pipe named like an archive would wait for a writer, a device would never end.
int openForReading(const QString &archive)
{
    UniqueFd fd(::open(Paths::toNative(archive).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        throw DamagedArchive{systemReason(errno)};
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        throw DamagedArchive{systemReason(errno)};
    if (!S_ISREG(st.st_mode))
        throw DamagedArchive{S_ISDIR(st.st_mode) ? systemReason(EISDIR) : QStringLiteral("Not a regular file")};
    ::fcntl(fd.get(), F_SETFL, O_RDONLY);
    return fd.release();
}

FileStamp stampOfOpen(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw DamagedArchive{systemReason(errno)};
    return stampOf(st);
}

QString requestedPath(const QString &entryPath)
{
    QString path = entryPath;
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return ArchiveNames::cleanMemberPath(path);
}

} // namespace

QList<ArchiveMember> listMembers(const QString &archive, ArchiveFormat format)
{
    const Utf8ThreadLocale locale;
    try {
        const UniqueFd fd(openForReading(archive));
        const FileStamp stamp = stampOfOpen(fd.get());
        {
            const QMutexLocker lock(&cacheLock);
            const auto kept = cache.constFind(archive);
            if (kept != cache.cend() && kept->stamp == stamp && kept->format == format)
                return kept->members;
        }
        Reader reader(format);
        ++walks;
        reader.openFd(fd.get());
        const QList<ArchiveMember> members = reader.members();
        const QMutexLocker lock(&cacheLock);
        if (cache.size() >= cachedArchives && !cache.contains(archive))
            cache.clear();
        cache.insert(archive, {stamp, format, members});
        return members;
    } catch (const DamagedArchive &damaged) {
        throw ArchiveError::listFailed(damaged.reason);
    }
}

QList<ArchiveMember> listMembersInMemory(QByteArrayView bytes, ArchiveFormat format)
{
    const Utf8ThreadLocale locale;
    Reader reader(format);
    try {
        reader.openMemory(bytes);
        return reader.members();
    } catch (const DamagedArchive &damaged) {
        throw ArchiveError::listFailed(damaged.reason);
    }
}

QByteArray readMember(const QString &archive, ArchiveFormat format, const QString &entryPath, qint64 maxBytes)
{
    QByteArray out;
    streamMember(archive, format, entryPath, maxBytes, [&out](const char *bytes, qsizetype length) { out.append(bytes, length); });
    return out;
}

void streamMember(const QString &archive, ArchiveFormat format, const QString &entryPath, qint64 maxBytes,
                  const ByteSink &sink)
{
    const QString wanted = requestedPath(entryPath);
    if (wanted.isEmpty())
        throw ArchiveError::extractFailed(entryPath, QStringLiteral("Empty path"));
    const Utf8ThreadLocale locale;
    const QString item = entryPath + QStringLiteral(" from archive");
    try {
        const UniqueFd fd(openForReading(archive));
        Reader reader(format);
        reader.openFd(fd.get());
        while (struct archive_entry *entry = reader.next()) {
            if (archive_entry_filetype(entry) == AE_IFDIR)
                continue;
            const QString path = reader.path(entry);
            if (path == wanted) {
                reader.stream(entry, item, maxBytes, sink);
                return;
            }
        }
    } catch (const DamagedArchive &damaged) {
        // A damaged header met while looking for the member is this read's failure.
        throw ArchiveError::extractFailed(item, damaged.reason);
    }
    throw ArchiveError::extractFailed(entryPath, QStringLiteral("Entry not found"));
}

void walkMembers(const QString &archive, ArchiveFormat format, qint64 maxBytes, const MemberVisitor &visit)
{
    const Utf8ThreadLocale locale;
    try {
        const UniqueFd fd(openForReading(archive));
        Reader reader(format);
        reader.openFd(fd.get());
        while (struct archive_entry *entry = reader.next()) {
            const QString path = reader.path(entry);
            if (path.isEmpty())
                continue;
            const ArchiveMember member = reader.member(entry, path);
            bool read = false;
            const MemberData data = [&](const ByteSink &sink) {
                // The library's stream only moves forward: a second read would silently be empty.
                if (read)
                    throw ArchiveError::extractFailed(member.path, QStringLiteral("the member was already read"));
                read = true;
                reader.stream(entry, member.path + QStringLiteral(" from archive"), maxBytes, sink);
            };
            visit(member, data);
        }
    } catch (const DamagedArchive &damaged) {
        throw ArchiveError::extractFailed(archive, damaged.reason);
    }
}

void clearIndexCache()
{
    const QMutexLocker lock(&cacheLock);
    cache.clear();
}

int listingWalkCount()
{
    return walks.load();
}

} // namespace ArchiveStreams
