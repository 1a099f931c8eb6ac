// The listing half of the ZIP reader: the end records, the central-directory walk and the
// process-wide index cache.
#include "Services/Archives/ZipArchiveService.h"

#include "Models/AppLanguage.h"
#include "Models/Paths.h"
#include "Services/Archives/ArchiveNames.h"
#include "Services/Archives/ArchiveFileStamp.h"
#include "Services/Archives/ZipByteSource.h"
#include "Services/Archives/ZipRecords.h"
#include "Services/Text/TextFileEncoding.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>
#include <zlib.h>

namespace ZipArchiveService {

namespace R = ZipRecords;

ArchiveMember ZipMember::archiveMember() const
{
    ArchiveMember member{path, isDirectory, size, modificationDate, isSymbolicLink ? ArchiveLink::symbolic : ArchiveLink::none, {}};
    member.isSpecial = isSpecial;
    if (unixMode != 0)
        member.permissions = quint16(unixMode & 07777);
    return member;
}

namespace {

[[noreturn]] void invalidDirectory()
{
    throw ZipArchiveError::listFailed(QStringLiteral("Invalid central directory"));
}

bool signatureAt(const ZipByteSource &source, qint64 offset, quint32 signature)
{
    if (offset < 0)
        return false;
    const QByteArray bytes = source.bytesAt(offset, 4);
    return bytes.size() == 4 && R::u32(bytes.constData()) == signature;
}

// The ZIP64 end record's position when a locator stands before the end record. The record is
// looked for right before the locator (where it lies without extensible data, also when data was
// put in front of the archive), then where the locator says. A locator whose record is missing
// is ignored unless the end record's fields are marked as held there.
std::optional<qint64> zip64EndPosition(const ZipByteSource &source, qint64 endPosition, bool marked)
{
    const qint64 locator = endPosition - R::zip64LocatorSize;
    if (locator < 0)
        return std::nullopt;
    const QByteArray bytes = source.bytesAt(locator, R::zip64LocatorSize);
    if (bytes.size() < R::zip64LocatorSize || R::u32(bytes.constData()) != R::zip64LocatorSignature)
        return std::nullopt;
    const qint64 before = locator - R::zip64EndSize;
    if (signatureAt(source, before, R::zip64EndSignature))
        return before;
    const quint64 stated = R::u64(bytes.constData() + R::Zip64Locator::endOffset);
    if (before >= 0 && stated <= quint64(before) && signatureAt(source, qint64(stated), R::zip64EndSignature))
        return qint64(stated);
    if (marked)
        invalidDirectory();
    return std::nullopt;
}

// A directory that starts with the record an encrypted directory follows, or an archive whose
// local headers are masked because its directory is encrypted.
bool encryptedDirectory(const ZipByteSource &source, const EndRecord &end)
{
    if (signatureAt(source, end.directoryOffset, R::archiveExtraDataSignature))
        return true;
    const QByteArray first = source.bytesAt(end.shift, R::localSize);
    return first.size() == R::localSize && R::u32(first.constData()) == R::localSignature &&
           (R::u16(first.constData() + R::Local::flags) & R::maskedHeaderFlag);
}

[[noreturn]] void unreadableDirectory(const ZipByteSource &source, const EndRecord &end)
{
    if (encryptedDirectory(source, end))
        throw ZipArchiveError::listFailed(AppLanguages::localized(QStringLiteral("zip.encrypted_directory")));
    invalidDirectory();
}

// The extra fields of a central record the reader uses.
struct Extras {
    std::optional<QByteArrayView> zip64;
    std::optional<qint64> modified; // seconds since 1970, UTC
    std::optional<qint64> unixModified; // the same, from the older Info-ZIP Unix field
    std::optional<QByteArrayView> unicodePath;
    quint32 unicodePathCrc = 0; // of the raw name the path stands for
};

Extras extrasOf(QByteArrayView extra)
{
    Extras e;
    for (qsizetype at = 0; at + 4 <= extra.size();) {
        const quint16 id = R::u16(extra.data() + at);
        const qsizetype length = R::u16(extra.data() + at + 2);
        const char *body = extra.data() + at + 4;
        if (at + 4 + length > extra.size())
            break;
        if (id == R::zip64ExtraId) {
            e.zip64 = QByteArrayView(body, length);
        } else if (id == R::extendedTimestampId) {
            // Flag bit 0: the modification time follows (a central record carries only that one).
            if (length >= 5 && (body[0] & 1))
                e.modified = qint32(R::u32(body + 1));
        } else if (id == R::infoZipUnixId) {
            // The access time, then the modification time; macOS tools still write this field.
            // Unlike the newer field's signed times, these are unsigned: they reach 2106.
            if (length >= 8)
                e.unixModified = qint64(R::u32(body + 4));
        } else if (id == R::unicodePathId) {
            if (length > 5 && body[0] == 1) { // version 1
                e.unicodePathCrc = R::u32(body + 1);
                e.unicodePath = QByteArrayView(body + 5, length - 5);
            }
        }
        at += 4 + length;
    }
    return e;
}

// The fields whose 32-bit value is the ZIP64 marker, from the ZIP64 extra field in the format's
// order. A field it lacks, or a size or offset beyond the file, cannot be trusted.
void applyZip64(QByteArrayView field, ZipMember &m, quint32 size, quint32 compressedSize, quint32 offset, qint64 fileSize)
{
    qsizetype at = 0;
    const auto next = [&] {
        if (at + 8 > field.size())
            invalidDirectory();
        const quint64 value = R::u64(field.data() + at);
        at += 8;
        if (value > quint64(std::numeric_limits<qint64>::max()))
            invalidDirectory();
        return qint64(value);
    };
    if (size == R::zip64Marker)
        m.size = next();
    if (compressedSize == R::zip64Marker)
        m.compressedSize = next();
    if (offset == R::zip64Marker)
        m.localHeaderOffset = quint64(next());
    if (m.compressedSize > fileSize || m.localHeaderOffset > quint64(fileSize))
        invalidDirectory();
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A member stored as "/tmp/x" is written below the destination as tmp/x, and shown there; a
// member marked only by the MS-DOS folder attribute gets the "/" of a folder. The backslashes of
// the path were made "/" before.
void finishPath(QString &path, bool dosFolder)
{
    path = ArchiveNames::withoutLeadingRoot(path);
    if (dosFolder && !path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
}

} // namespace

QString listedPath(QByteArrayView raw, bool utf8Flag, const std::optional<QString> &unicodePath, bool dosFolder,
                   bool *doubleByte)
{
    // Text turns its backslashes into "/" (a double-byte character that holds a 0x5C byte has
    // become a letter); bytes only where the 0x5C is no part of such a character.
    const std::optional<QString> known = unicodePath ? unicodePath : decodeKnownFileName(raw, utf8Flag, doubleByte);
    QString path;
    if (known)
        path = QString(*known).replace(QLatin1Char('\\'), QLatin1Char('/'));
    else
        path = Paths::fromNative(slashedName(raw, false));
    finishPath(path, dosFolder);
    return path;
}

namespace {

// A member whose path is not its name bytes' own text (another encoding, or the Unicode path
// field), with that text to fall back on.
struct Renamed {
    qsizetype index;
    QString rawForm;
    bool linkType;
    bool specialType;
};

// Two members whose names differ in their bytes must never share a path: a path read through
// another encoding or the Unicode path field gives way to its bytes' own text when a member of
// other bytes reads the same, until no two such members meet.
void keepNamesApart(QList<ZipMember> &members, std::vector<Renamed> renamed)
{
    if (renamed.empty())
        return;
    std::vector<bool> isRenamed(size_t(members.size()), false);
    for (const Renamed &r : renamed)
        isRenamed[size_t(r.index)] = true;
    QSet<QString> rawForms; // paths that are their members' own bytes
    rawForms.reserve(members.size());
    for (qsizetype i = 0; i < members.size(); ++i)
        if (!isRenamed[size_t(i)])
            rawForms.insert(members[i].path);
    for (bool changed = true; changed && !renamed.empty();) {
        changed = false;
        QHash<QString, const Renamed *> holder;
        QSet<QString> shared;
        for (const Renamed &r : renamed) {
            const QString &path = members[r.index].path;
            const auto it = holder.constFind(path);
            if (it == holder.cend())
                holder.insert(path, &r);
            else if ((*it)->rawForm != r.rawForm)
                shared.insert(path);
        }
        std::vector<Renamed> still;
        for (Renamed &r : renamed) {
            ZipMember &m = members[r.index];
            if (!rawForms.contains(m.path) && !shared.contains(m.path)) {
                still.push_back(std::move(r));
                continue;
            }
            m.path = r.rawForm;
            m.isDirectory = m.path.endsWith(QLatin1Char('/'));
            m.isSymbolicLink = r.linkType && !m.isDirectory;
            m.isSpecial = r.specialType && !m.isDirectory;
            rawForms.insert(m.path);
            changed = true;
        }
        renamed = std::move(still);
    }
}

} // namespace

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
    const std::optional<qint64> position = findEOCD(source);
    const QByteArray record = position ? source.bytesAt(*position, R::endSize) : QByteArray();
    if (record.size() < R::endSize)
        throw ZipArchiveError::listFailed(QStringLiteral("EOCD not found"));
    quint64 count = R::u16(record.constData() + R::End::recordCount);
    quint64 size = R::u32(record.constData() + R::End::directorySize);
    quint64 offset = R::u32(record.constData() + R::End::directoryOffset);
    EndRecord end;
    end.position = *position;
    // What the directory's stated place is measured against: the record that follows it.
    qint64 follower = *position;
    const bool marked = count == 0xFFFF || size == R::zip64Marker || offset == R::zip64Marker;
    if (const std::optional<qint64> zip64 = zip64EndPosition(source, *position, marked)) {
        const QByteArray z = source.bytesAt(*zip64, R::zip64EndSize);
        count = R::u64(z.constData() + R::Zip64End::recordCount);
        size = R::u64(z.constData() + R::Zip64End::directorySize);
        offset = R::u64(z.constData() + R::Zip64End::directoryOffset);
        follower = *zip64;
        end.zip64 = true;
    }
    const quint64 fileSize = quint64(source.size());
    if (offset > fileSize || size > fileSize || offset + size > fileSize)
        invalidDirectory();
    // Every record takes 46 bytes at least: a count the directory cannot hold is no count.
    if (count > size / R::centralSize)
        invalidDirectory();
    end.count = qint64(count);
    end.directorySize = qint64(size);
    // Data in front of the archive (a self-extractor's program, padding) shifts everything: the
    // directory then ends that much before the record that follows it. As unzip does, the shifted
    // place counts when a directory record starts there, or when none starts at the stated place
    // either (bytes between the directory and the end record).
    const qint64 statedEnd = qint64(offset + size);
    if (follower > statedEnd) {
        const qint64 shift = follower - statedEnd;
        if (size == 0 || signatureAt(source, qint64(offset) + shift, R::centralSignature) ||
            !signatureAt(source, qint64(offset), R::centralSignature))
            end.shift = shift;
    }
    end.directoryOffset = qint64(offset) + end.shift;
    return end;
}

QList<ZipMember> parseCentralDirectory(const ZipByteSource &source)
{
    const EndRecord end = endRecord(source);
    QList<ZipMember> members;
    if (end.directorySize == 0 && end.count == 0)
        return members;
    // Both sizes were checked against the file, so the buffer holds real bytes only. A record's
    // name may run past the directory's end (into the end record): it is bounded by the file and
    // by the longest name.
    const QByteArray dir = source.bytesAt(end.directoryOffset, end.directorySize + 0xFFFF);
    const qint64 dirEnd = end.directorySize;
    members.reserve(std::min<qint64>(end.count, dirEnd / R::centralSize));
    std::vector<Renamed> renamed;
    qint64 pos = 0;
    // The whole directory is walked, whatever the count says: the count is checked against it.
    while (pos + R::centralSize <= dirEnd) {
        const char *rec = dir.constData() + pos;
        if (R::u32(rec) != R::centralSignature)
            break;
        const int nameLength = R::u16(rec + R::Central::nameLength);
        const int extraLength = R::u16(rec + R::Central::extraLength);
        const int commentLength = R::u16(rec + R::Central::commentLength);
        if (pos + R::centralSize + nameLength > dir.size())
            break;
        const QByteArrayView raw(rec + R::centralSize, nameLength);
        const qint64 extraStart = pos + R::centralSize + nameLength;
        const Extras extras =
            extrasOf(QByteArrayView(rec + R::centralSize + nameLength, std::clamp<qint64>(dir.size() - extraStart, 0, extraLength)));
        ZipMember m;
        m.flags = R::u16(rec + R::Central::flags);
        // Only a Unix maker's attributes carry a file type; the MS-DOS folder attribute counts
        // where none is given.
        const quint32 external = R::u32(rec + R::Central::externalAttributes);
        const bool unixMaker = (R::u16(rec + R::Central::versionMadeBy) >> 8) == R::unixHost;
        const quint32 unixType = unixMaker ? (external >> 16) & R::unixTypeMask : 0;
        const bool dosFolder = unixType == 0 && (external & R::dosDirectoryAttribute);
        const bool linkType = unixType == R::unixSymbolicLink;
        const bool specialType = unixType == R::unixFifo || unixType == R::unixCharacterDevice ||
                                 unixType == R::unixBlockDevice || unixType == R::unixSocket;
        if (unixMaker)
            m.unixMode = quint16(external >> 16);

        // The Unicode path field counts only while it still describes the name beside it.
        std::optional<QString> unicodePath;
        if (extras.unicodePath &&
            extras.unicodePathCrc == crc32_z(0, reinterpret_cast<const Bytef *>(raw.data()), size_t(raw.size())))
            unicodePath = TextFileEncodings::decodeStrict(*extras.unicodePath, TextFileEncoding::utf8);
        bool doubleByte = false;
        m.path = listedPath(raw, m.flags & R::utf8NameFlag, unicodePath, dosFolder, &doubleByte);
        if (extras.unicodePath || !isAscii(raw)) {
            if (unicodePath)
                decodeKnownFileName(raw, m.flags & R::utf8NameFlag, &doubleByte);
            QString rawForm = Paths::fromNative(slashedName(raw, doubleByte));
            finishPath(rawForm, dosFolder);
            if (rawForm != m.path)
                renamed.push_back({members.size(), std::move(rawForm), linkType, specialType});
        }
        m.isDirectory = m.path.endsWith(QLatin1Char('/'));
        m.isSymbolicLink = !m.isDirectory && linkType;
        m.isSpecial = !m.isDirectory && specialType;
        m.compressionMethod = R::u16(rec + R::Central::method);
        m.crc32 = R::u32(rec + R::Central::crc);
        const quint32 compressedSize = R::u32(rec + R::Central::compressedSize);
        const quint32 size = R::u32(rec + R::Central::size);
        const quint32 offset = R::u32(rec + R::Central::localHeaderOffset);
        m.compressedSize = compressedSize;
        m.size = size;
        m.localHeaderOffset = offset;
        if (extras.zip64)
            applyZip64(*extras.zip64, m, size, compressedSize, offset, source.size());
        m.localHeaderOffset += quint64(end.shift);
        // Either Unix field holds the moment itself; the DOS stamp only a local clock reading.
        if (const std::optional<qint64> unixTime = extras.modified ? extras.modified : extras.unixModified)
            m.modificationDate = QDateTime::fromSecsSinceEpoch(*unixTime, Qt::UTC);
        else
            m.modificationDate = dateFromDOS(R::u16(rec + R::Central::dosDate), R::u16(rec + R::Central::dosTime));
        m.centralStart = end.directoryOffset + pos;
        pos += R::centralSize + nameLength + extraLength + commentLength;
        m.centralEnd = end.directoryOffset + pos;
        members.append(std::move(m));
    }
    // A walk that ends before the count, or a directory of bytes without a record, would list
    // fewer members than the archive holds. A 16-bit count that wrapped (more than 65,535
    // members without ZIP64 records) is taken as unzip takes it: the whole directory read, and
    // the count agreeing with it modulo 65,536.
    const qint64 walked = members.size();
    const bool wrapped = !end.zip64 && walked > end.count && walked % 0x10000 == end.count && pos >= dirEnd;
    if ((walked != end.count && !wrapped) || walked == 0)
        unreadableDirectory(source, end);
    keepNamesApart(members, std::move(renamed));
    return members;
}

void refuseOverlappingData(const QList<ZipMember> &members)
{
    struct Span {
        quint64 start;
        quint64 end;
        qsizetype index;
    };
    std::vector<Span> spans;
    spans.reserve(size_t(members.size()));
    // The local header and the data at least: the name and extra field between them are not known
    // without reading the header, so only an overlap that is certain counts.
    for (qsizetype i = 0; i < members.size(); ++i)
        if (const ZipMember &m = members[i]; !m.isDirectory && m.compressedSize > 0)
            spans.push_back({m.localHeaderOffset, m.localHeaderOffset + R::localSize + quint64(m.compressedSize), i});
    // The later of two members on one place is the one named.
    std::sort(spans.begin(), spans.end(),
              [](const Span &a, const Span &b) { return a.start != b.start ? a.start < b.start : a.index < b.index; });
    quint64 reach = 0;
    for (const Span &s : spans) {
        if (s.start < reach)
            throw ZipArchiveError::extractFailed(members[s.index].path,
                                                 AppLanguages::localized(QStringLiteral("zip.overlapping_data")));
        reach = std::max(reach, s.end);
    }
}

namespace {

struct CachedIndex {
    FileStamp stamp;
    QList<ZipMember> members;
    // The members as the listing and extraction see them, made once: a batch that copies out a
    // thousand members asks for them a thousand times.
    std::optional<QList<ArchiveMember>> listed;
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
    indexCache().insert(key, {stamp, members, std::nullopt});
    return members;
}

// Paths compare exactly: a member's path is its identity, and two names that differ only in
// their Unicode form are two members.
const ZipMember &fileMember(const QList<ZipMember> &members, const QString &entryPath)
{
    const QString shortened = entryPath.endsWith(QLatin1Char('/')) ? entryPath.chopped(1) : entryPath;
    for (const QString &wanted : {shortened, entryPath})
        for (const ZipMember &m : members)
            if (!m.isDirectory && m.path == wanted)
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
    const QString key = Paths::standardized(archive);
    const ZipFileSource file(key);
    const QList<ZipMember> members = membersOf(file, key);
    const FileStamp stamp = stampOf(file.status());
    {
        std::lock_guard guard(cacheLock());
        const auto it = indexCache().constFind(key);
        if (it != indexCache().cend() && it->stamp == stamp && it->listed)
            return *it->listed;
    }
    QList<ArchiveMember> result;
    result.reserve(members.size());
    for (const ZipMember &m : members)
        result.append(m.archiveMember());
    std::lock_guard guard(cacheLock());
    if (const auto it = indexCache().find(key); it != indexCache().end() && it->stamp == stamp)
        it->listed = result;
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
