// The listing half of the ZIP reader: the end record, the central-directory walk and the
// process-wide index cache.
#include "Services/Archives/ZipArchiveService.h"

#include "Models/Paths.h"
#include "Services/Archives/ArchiveNames.h"
#include "Services/Archives/ArchiveFileStamp.h"
#include "Services/Archives/ZipByteSource.h"
#include "Services/Archives/ZipRecords.h"

#include <QHash>
#include <algorithm>
#include <mutex>

namespace ZipArchiveService {

namespace R = ZipRecords;

ArchiveMember ZipMember::archiveMember() const
{
    ArchiveMember member{path, isDirectory, size, modificationDate, isSymbolicLink ? ArchiveLink::symbolic : ArchiveLink::none, {}};
    if (unixMode != 0)
        member.permissions = quint16(unixMode & 07777);
    return member;
}

std::optional<qint64> findEOCD(const ZipByteSource &source)
{
    const qint64 count = source.size();
    if (count < R::endSize)
        return std::nullopt;
    const qint64 lowest = std::max<qint64>(0, count - R::endSearchSpan);
    const QByteArray tail = source.bytesAt(lowest, count - lowest);
    // The first signature seen from the end wins, even one inside a comment.
    for (qint64 pos = tail.size() - R::endSize; pos >= 0; --pos)
        if (R::u32(tail.constData() + pos) == R::endSignature)
            return lowest + pos;
    return std::nullopt;
}

EndRecord endRecord(const ZipByteSource &source)
{
    const std::optional<qint64> end = findEOCD(source);
    const QByteArray record = end ? source.bytesAt(*end, R::endSize) : QByteArray();
    if (record.size() < R::endSize)
        throw ZipArchiveError::listFailed(QStringLiteral("EOCD not found"));
    return {*end, R::u16(record.constData() + R::End::recordCount), R::u32(record.constData() + R::End::directorySize),
            R::u32(record.constData() + R::End::directoryOffset)};
}

QList<ZipMember> parseCentralDirectory(const ZipByteSource &source)
{
    const EndRecord end = endRecord(source);
    if (end.directoryOffset + end.directorySize > source.size())
        throw ZipArchiveError::listFailed(QStringLiteral("Invalid central directory"));
    QList<ZipMember> members;
    if (end.count == 0)
        return members;
    // Both sizes were checked against the file, so the buffer holds real bytes only. A record's
    // name may run past the directory's end (into the end record): it is bounded by the file and
    // by the longest name.
    const QByteArray dir = source.bytesAt(end.directoryOffset, end.directorySize + 0xFFFF);
    const qint64 dirEnd = end.directorySize;
    members.reserve(std::min<qint64>(end.count, dirEnd / R::centralSize));
    qint64 pos = 0;
    for (int left = end.count; left > 0; --left) {
        if (pos + R::centralSize > dirEnd)
            break;
        const char *rec = dir.constData() + pos;
        if (R::u32(rec) != R::centralSignature)
            break;
        const int nameLength = R::u16(rec + R::Central::nameLength);
        const int extraLength = R::u16(rec + R::Central::extraLength);
        const int commentLength = R::u16(rec + R::Central::commentLength);
        if (pos + R::centralSize + nameLength > dir.size())
            break;
        ZipMember m;
        m.flags = R::u16(rec + R::Central::flags);
        m.path = decodeFileName(QByteArrayView(rec + R::centralSize, nameLength), m.flags & R::utf8NameFlag);
        // A member stored as "/tmp/x" is written below the destination as tmp/x, and shown there.
        m.path = ArchiveNames::cleanMemberPath(m.path);
        m.isDirectory = m.path.endsWith(QLatin1Char('/'));
        m.compressionMethod = R::u16(rec + R::Central::method);
        m.crc32 = R::u32(rec + R::Central::crc);
        m.compressedSize = R::u32(rec + R::Central::compressedSize);
        m.size = R::u32(rec + R::Central::size);
        m.localHeaderOffset = R::u32(rec + R::Central::localHeaderOffset);
        m.modificationDate = dateFromDOS(R::u16(rec + R::Central::dosDate), R::u16(rec + R::Central::dosTime));
        // Only a Unix maker's attributes carry a file type.
        const quint32 external = R::u32(rec + R::Central::externalAttributes);
        if ((R::u16(rec + R::Central::versionMadeBy) >> 8) == R::unixHost)
            m.unixMode = quint16(external >> 16);
        m.isSymbolicLink = !m.isDirectory && (m.unixMode & R::unixTypeMask) == R::unixSymbolicLink;
        m.centralStart = end.directoryOffset + pos;
        pos += R::centralSize + nameLength + extraLength + commentLength;
        m.centralEnd = end.directoryOffset + pos;
        members.append(std::move(m));
    }
    return members;
}

namespace {

struct CachedIndex {
    FileStamp stamp;
    QList<ZipMember> members;
};

std::mutex &cacheLock()
{
    static std::mutex lock;
    return lock;
}

// Guarded by cacheLock().
QHash<QString, CachedIndex> &indexCache()
{
    static QHash<QString, CachedIndex> cache;
    return cache;
}

QList<ZipMember> membersOf(const ZipFileSource &file, const QString &key)
{
    const FileStamp stamp = stampOf(file.status());
    {
        std::lock_guard guard(cacheLock());
        const auto it = indexCache().constFind(key);
        if (it != indexCache().cend() && it->stamp == stamp)
            return it->members;
    }
    // Parsed outside the lock: two threads may parse one archive at once; the later store wins.
    QList<ZipMember> members = parseCentralDirectory(file);
    std::lock_guard guard(cacheLock());
    indexCache().insert(key, {stamp, members});
    return members;
}

bool samePath(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

const ZipMember &fileMember(const QList<ZipMember> &members, const QString &entryPath)
{
    const QString shortened = entryPath.endsWith(QLatin1Char('/')) ? entryPath.chopped(1) : entryPath;
    for (const QString &wanted : {shortened, entryPath})
        for (const ZipMember &m : members)
            if (!m.isDirectory && samePath(m.path, wanted))
                return m;
    throw ZipArchiveError::extractFailed(entryPath, QStringLiteral("Entry not found"));
}

} // namespace

QList<ZipMember> loadMembers(const QString &archive)
{
    const QString key = Paths::standardized(archive);
    const ZipFileSource file(key);
    return membersOf(file, key);
}

QList<ZipMember> loadMembers(const ZipFileSource &file, const QString &archive)
{
    return membersOf(file, archive);
}

void forgetIndex(const QString &archive)
{
    const QString key = Paths::standardized(archive);
    std::lock_guard guard(cacheLock());
    indexCache().remove(key);
}

QList<ArchiveMember> archiveMembers(const QString &archive)
{
    const QList<ZipMember> members = loadMembers(archive);
    QList<ArchiveMember> result;
    result.reserve(members.size());
    for (const ZipMember &m : members)
        result.append(m.archiveMember());
    return result;
}

QByteArray readData(const QString &archive, const QString &entryPath)
{
    const QString key = Paths::standardized(archive);
    const ZipFileSource file(key);
    return extractData(file, fileMember(membersOf(file, key), entryPath));
}

void readMember(const QString &archive, const QString &entryPath, const ByteSink &sink)
{
    const QString key = Paths::standardized(archive);
    const ZipFileSource file(key);
    extract(file, fileMember(membersOf(file, key), entryPath), sink);
}

} // namespace ZipArchiveService
