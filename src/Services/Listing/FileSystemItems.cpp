// Changes to single items: create, rename, trash, permissions, dates and text files.
#include "Services/Listing/FileSystemService.h"

#include "Models/Paths.h"
#include "Platform/AccountNames.h"
#include "Platform/FlaggedRename.h"
#include "Services/Listing/FileAccessMemory.h"
#include "Services/Listing/FileSystemPosix.h"
#include "Services/Transfer/AtomicFileWrite.h"
#include "Services/Transfer/TransferSupport.h"

#include <QRegularExpression>
#include <cerrno>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace FileSystemService {

namespace {

// Returns the trimmed name or throws. The tests run after trimming, so " .. " is refused just like
// "..". A slash would put the item in another folder, and a zero character would cut the native
// path short.
QString validateNewItemName(const QString &typed)
{
    const QString name = typed.trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char(':')) || name.contains(QChar(0))
        || name == QLatin1String(".") || name == QLatin1String(".."))
        throw FileSystemError::invalidName();
    return name;
}

QString twoDigits(int n)
{
    return QString::asprintf("%02d", n);
}

} // namespace

LocalPath createDirectory(const QString &name, const LocalPath &parentFolder)
{
    const LocalPath target = parentFolder.child(validateNewItemName(name));
    if (FileSystemPosix::itemExists(target.path()))
        throw FileSystemError::alreadyExists(target.path());
    // Another program may create the item after the test above, so EEXIST from the call itself
    // gets the same answer. The process umask takes its bits off 0777: with 022 the folder gets
    // 0755.
    if (::mkdirat(AT_FDCWD, target.native().constData(), 0777) != 0) {
        if (errno == EEXIST)
            throw FileSystemError::alreadyExists(target.path());
        throw FileSystemError::system(errno, QStringLiteral("Cannot create folder"), target.path());
    }
    return target;
}

LocalPath createEmptyFile(const QString &name, const LocalPath &parentFolder)
{
    const LocalPath target = parentFolder.child(validateNewItemName(name));
    if (FileSystemPosix::itemExists(target.path()))
        throw FileSystemError::alreadyExists(target.path());
    // Returns an errno value, 0 for success. The exclusive creation settles the race that the test
    // above leaves open, so a file that appeared in between is not taken for the new one.
    if (const int error = FileSystemPosix::createEmptyFileExclusively(target.native())) {
        if (error == EEXIST)
            throw FileSystemError::alreadyExists(target.path());
        throw FileSystemError::createFailed(target.path());
    }
    return target;
}

LocalPath renameItem(const LocalPath &item, const QString &newName)
{
    // The name confirmed as it is: trimming it first would rename an item whose own name
    // starts or ends with a blank.
    if (newName == item.lastComponent())
        return item;
    const QString name = validateNewItemName(newName);
    const LocalPath target = item.parent().child(name);
    // Trimming can lead back to the present name, as when "a.txt " is typed for "a.txt". This must
    // come before the existence test, which would find the item itself and report a clash.
    if (target == item)
        return item;
    if (FileSystemPosix::itemExists(target.path()))
        throw FileSystemError::alreadyExists(target.path());
    if (renameLosesContents(item.native()))
        throw FileSystemError::system(QStringLiteral("Cannot rename"), item.path(), contentsLostReason());
    // Read before the rename, while the old path still names the item. A failure here doesn't stop
    // the rename; it only means that there are no times to keep.
    struct stat before {};
    const bool looked = ::lstat(item.native().constData(), &before) == 0;
    // The test above gives an early answer, but only this call can refuse a target that appeared
    // since then; its EEXIST is reported in the same way.
    const int error = FlaggedRename::withoutReplacing(AT_FDCWD, item.native().constData(), AT_FDCWD, target.native().constData());
    if (error == EEXIST)
        throw FileSystemError::alreadyExists(target.path());
    if (error != 0)
        throw FileSystemError::system(error, QStringLiteral("Cannot rename"), item.path());
    // The rename is done by now, so failing to open the folder is not reported as an error: the
    // step for the times is just skipped.
    if (looked)
        if (const UniqueFd folder(::open(target.parent().native().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder)
            keepTimesOfRenamed(folder.get(), Paths::toNative(name).constData(), before);
    return target;
}

// Describes the item itself, so a link gives its own mode, owner and dates, not those of its
// target. The date and time fields are local time in the form that parseAttributeDateTime reads
// back.
ItemAttributes itemAttributes(const QString &path)
{
    const QString item = Paths::standardized(path);
    struct stat st;
    if (::lstat(Paths::toNative(item).constData(), &st) != 0)
        throw FileSystemError::system(errno, QStringLiteral("Cannot read the attributes of"), item);
    ItemAttributes a;
    // Keeps the set-user, set-group and sticky bits as well, but the string made from them shows
    // only the lower nine: 04755 reads "rwxr-xr-x".
    a.modeBits = quint16(st.st_mode & 07777);
    a.modeString = permissionBitsString(a.modeBits);
    a.modificationDate = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    // Built from the numbers, so neither the locale nor its digits change the fields.
    const QDateTime local = a.modificationDate.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // The double remainder keeps the year from going negative: 2024 gives 24, and -5 gives 95.
    a.date = twoDigits(((d.year() % 100) + 100) % 100) + QLatin1Char('-') + twoDigits(d.month()) + QLatin1Char('-')
        + twoDigits(d.day());
    a.time = twoDigits(t.hour()) + QLatin1Char(':') + twoDigits(t.minute()) + QLatin1Char(':') + twoDigits(t.second());
    a.owner = AccountNames::userName(st.st_uid);
    a.group = AccountNames::groupName(st.st_gid);
    return a;
}

// Takes three octal digits, nine permission characters, or ten with a leading type character.
// Anything else throws, so a caller gets either a full set of nine bits or none.
quint16 parsePermissionBitsString(const QString &typed)
{
    QString text = typed.trimmed();
    // Each digit fills three bits: "640" gives 6 << 6 | 4 << 3 | 0, which is 0640.
    if (text.size() == 3 && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'7'; }))
        return quint16(((text[0].unicode() - u'0') << 6) | ((text[1].unicode() - u'0') << 3) | (text[2].unicode() - u'0'));
    // The type character is dropped without being compared with the item. Ten characters that
    // start with another letter keep their length and fail the next test.
    if (text.size() == 10 && (text[0] == u'd' || text[0] == u'l' || text[0] == u'-'))
        text.remove(0, 1);
    if (text.size() != 9)
        throw FileSystemError::invalidMode();
    static constexpr char16_t letters[9] = {u'r', u'w', u'x', u'r', u'w', u'x', u'r', u'w', u'x'};
    quint16 bits = 0;
    for (int i = 0; i < 9; ++i) {
        // Position i stands for the bit 0400 >> i, so "rw-r-----" sets 0400, 0200 and 0040, giving
        // 0640. A letter out of its place, or an "s" or "t", is refused.
        if (text[i] == letters[i])
            bits |= quint16(0400 >> i);
        else if (text[i] != u'-')
            throw FileSystemError::invalidMode();
    }
    return bits;
}

// Reads year-month-day and hour:minute:second as local time, and throws the same error for a wrong
// form and for an impossible date.
QDateTime parseAttributeDateTime(const QString &date, const QString &time)
{
    const auto trimBlanks = [](const QString &s) {
        qsizetype begin = 0, end = s.size();
        while (begin < end && (s[begin] == u' ' || s[begin] == u'\t'))
            ++begin;
        while (end > begin && (s[end - 1] == u' ' || s[end - 1] == u'\t'))
            --end;
        return s.mid(begin, end - begin);
    };
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{1,2})-([0-9]{1,2})-([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})$"));
    // Joined by one blank, both fields are checked by a single pattern. One-digit numbers pass
    // too, as in "24-2-9 7:05:00".
    const QRegularExpressionMatch m = pattern.match(trimBlanks(date) + QLatin1Char(' ') + trimBlanks(time));
    if (!m.hasMatch())
        throw FileSystemError::invalidAttributeDate();
    const auto field = [&m](int i) { return m.capturedView(i).toInt(); };
    // The two-digit year is always this century: the date prompt shows files, not history, and a
    // 19yy reading would move every date it rewrites back by a hundred years.
    const QDate day(2000 + field(1), field(2), field(3));
    const QTime clock(field(4), field(5), field(6));
    // The pattern only counts digits, so the ranges are checked here: 23-02-29 and 24:00:00 both
    // match it and are refused.
    if (!day.isValid() || !clock.isValid())
        throw FileSystemError::invalidAttributeDate();
    const QDateTime result(day, clock);
    if (!result.isValid())
        throw FileSystemError::invalidAttributeDate();
    return result;
}

PermissionChange setPosixPermissions(const LocalPath &item, quint16 mode)
{
    // Never through a link: reading a link's attributes and writing them back must not open up
    // the file it leads to.
    if (::fchmodat(AT_FDCWD, item.native().constData(), mode_t(mode), AT_SYMLINK_NOFOLLOW) != 0) {
        // Saved at once, because the lstat below may overwrite errno.
        const int error = errno;
        struct stat st;
        // A refusal as unsupported can come from a link, whose mode can't be changed, or from the
        // file system. Only the link counts as a harmless outcome; for other items the saved error
        // is thrown.
        if ((error == EOPNOTSUPP || error == ENOTSUP) && ::lstat(item.native().constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return PermissionChange::symbolicLinkKept;
        throw FileSystemError::system(error, QStringLiteral("Cannot change the permissions of"), item.path());
    }
    // Listings take a row's rights from the memory before they look at its status, so without this
    // they would go on showing the old mode.
    FileAccessMemory::invalidateSubtree(item.path());
    return PermissionChange::changed;
}

void setModificationDate(const LocalPath &item, const QDateTime &date)
{
    const qint64 ms = date.toMSecsSinceEpoch();
    // The access time is given as it stands rather than left out: fusefat drops a modification
    // time that comes without one, and the change would be said done.
    struct stat now;
    if (::lstat(item.native().constData(), &now) != 0)
        throw FileSystemError::system(errno, QStringLiteral("Cannot change the date of"), item.path());
    timespec times[2];
    times[0] = now.st_atim;
    // Division rounds toward zero, but the nanoseconds must not be negative, so a date before 1970
    // with a fraction goes one second further down. For -1500 ms this gives -2 seconds and
    // 500,000,000 nanoseconds, which is -1.5 seconds.
    times[1].tv_sec = time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    times[1].tv_nsec = long(((ms % 1000) + 1000) % 1000) * 1000000;
    // Like the status read above, this doesn't follow links: a link gets the date itself and its
    // target keeps its own.
    if (::utimensat(AT_FDCWD, item.native().constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw FileSystemError::system(errno, QStringLiteral("Cannot change the date of"), item.path());
    FileAccessMemory::invalidateSubtree(item.path());
}

TextWritten writeText(const QString &text, const LocalPath &file, TextFileEncoding encoding)
{
    // Encoding comes before any write, so text that the encoding can't hold throws while the file
    // is still untouched.
    std::optional<QByteArray> bytes = TextFileEncodings::encode(text, encoding);
    if (!bytes)
        throw FileSystemError::encodeFailed(TextFileEncodings::rawValue(encoding));
    // The byte order mark goes in front of UTF-16 text so that a reader can tell which byte of
    // each pair comes first. Other encodings are written just as they were encoded.
    if (encoding == TextFileEncoding::utf16LE)
        bytes->prepend("\xFF\xFE", 2);
    else if (encoding == TextFileEncoding::utf16BE)
        bytes->prepend("\xFE\xFF", 2);
    const AtomicFileWrite::Written written = AtomicFileWrite::replace(file.native(), *bytes);
    // The two cases where a text was left under another name come before the plain error: they
    // tell the user that name, which the general message would leave out.
    if (!written.earlierKept.isEmpty())
        throw FileSystemError::earlierTextKept(file.path(), Paths::lastComponent(Paths::fromNative(written.earlierKept)));
    if (!written.keptBeside.isEmpty())
        throw FileSystemError::newTextKept(written.error, file.path(),
                                           Paths::lastComponent(Paths::fromNative(written.keptBeside)));
    if (written.error)
        throw FileSystemError::system(written.error, QStringLiteral("Cannot save"), file.path());
    // Reached only without an error, so what could not be kept and any leftover files are handed
    // back as part of a successful save instead of being thrown.
    TextWritten result{written.notKept, {}};
    for (const QByteArray &name : written.keptLeftovers)
        result.keptLeftovers << Paths::fromNative(name);
    return result;
}

} // namespace FileSystemService
