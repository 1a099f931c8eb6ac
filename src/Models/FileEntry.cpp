/*
 * Decides how a row appears in the listing and manages the texts that rows share. The name, size
 * and date functions derive their text from the row's fields on each call. The rarer texts sit in
 * a copy-on-write block, read through `details` and changed through `editDetails`, while `tailOf`
 * lets one string serve as both a path and its ending.
 */
#include "Models/FileEntry.h"

#include "Models/PathDisplay.h"
#include "Models/Paths.h"

#include <QHash>

namespace {

// Name "Notes.txt" with localized name "Notes" gives "Notes.txt"; a localized name that already
// has an extension is kept.
QString withRestoredExtension(const FileEntry &e)
{
    const QString ext = Paths::extension(e.name);
    if (!ext.isEmpty() && Paths::extension(e.localizedName).isEmpty())
        return e.localizedName + QLatin1Char('.') + ext;
    return e.localizedName;
}

} // namespace

// The order of the tests matters: a package is settled before the folder and file rules, and with
// all extensions shown it falls through to them. A plain file never takes its localized name.
QString FileEntry::listDisplayName(bool localized, bool showAllExtensions) const
{
    if (isParent)
        return QStringLiteral("..");
    if (isPackage && !showAllExtensions)
        return strippingExtension(localized ? localizedName : name);
    if (isDirectory && showAllExtensions)
        return localized ? withRestoredExtension(*this) : name;
    if (!isDirectory && showAllExtensions)
        return name;
    // From here on S is off and the entry is a plain folder or a file.
    if (LocalizedPathDisplay::hidesLocalizedSuffix(name))
        return (isDirectory && localized) ? localizedName : strippingExtension(name);
    if (isDirectory && localized)
        return hasHiddenExtension ? localizedName : withRestoredExtension(*this);
    return hasHiddenExtension ? strippingExtension(name) : name;
}

QString FileEntry::strippingExtension(const QString &name)
{
    if (Paths::extension(name).isEmpty())
        return name;
    const QString stripped = Paths::deletingExtension(name);
    // A name that would be stripped to nothing is shown whole, so no row goes blank.
    return stripped.isEmpty() ? name : stripped;
}

QString FileEntry::sizeLabel(bool) const
{
    if (isParent || (isDirectory && !isPackage))
        return QStringLiteral("<DIR>");
    return size ? formatSizePublic(*size) : QString();
}

// The unit is chosen before rounding: 1023 stays "1023", 1536 becomes "1.5K", and 1048575 reads
// "1024.0K" because it is still below the limit for M.
QString FileEntry::formatSizePublic(qint64 n)
{
    if (n < 1024)
        return QString::number(n);
    if (n < (qint64(1) << 20))
        return QString::asprintf("%.1fK", double(n) / 1024.0);
    if (n < (qint64(1) << 30))
        return QString::asprintf("%.1fM", double(n) / 1048576.0);
    return QString::asprintf("%.1fG", double(n) / 1073741824.0);
}

QString FileEntry::formatDate(const QDateTime &date)
{
    // Built from the numbers so that neither the locale nor its digits can change the column.
    const QDateTime local = date.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // C++ keeps the sign in a remainder, so the added 100 keeps two digits for years before 0: -1
    // gives 99.
    return QString::asprintf("%02d-%02d-%02d %02d:%02d", ((d.year() % 100) + 100) % 100, d.month(), d.day(),
                             t.hour(), t.minute());
}

QString FileEntry::iconPreviewName(const QString &url, bool isDirectory, bool localized, bool showAllExtensions)
{
    const QString standardized = Paths::standardized(url);
    if (standardized == QLatin1String("/"))
        return standardized;
    const QString last = Paths::lastComponent(standardized);
    if (last.isEmpty())
        return last;
    // The package and hidden-extension flags stay false here, so the name follows the rules of a
    // plain file or folder.
    FileEntry e;
    e.id = standardized;
    e.name = last;
    e.localizedName = last;
    e.url = standardized;
    e.isDirectory = isDirectory;
    return e.listDisplayName(localized, showAllExtensions);
}

std::optional<QString> FileEntry::zipEntryPath() const
{
    if (const std::optional<QString> &set = details().zipEntryPath)
        return set;
    if (!id.startsWith(QLatin1String("ftp:")))
        return std::nullopt;
    // The first "!" ends the profile part, so later ones belong to the path: "ftp:P!/a!b" gives
    // "/a!b".
    const qsizetype mark = id.indexOf(QLatin1Char('!'));
    return mark < 0 ? std::nullopt : std::optional<QString>(tailOf(id, mark + 1));
}

QString FileEntry::tailOf(const QString &text, qsizetype from)
{
    QString tail = text;
    QString::DataPointer &data = tail.data_ptr();
    // Text without an allocated block, such as a literal, has nothing to share and goes through
    // `mid`, as does an offset outside the text.
    if (!data.d_ptr() || from <= 0 || from > data.size)
        return text.mid(from);
    // Begin and size must move by the same amount to keep the end on the terminating zero. For
    // "/home/a.txt" and 6, the size drops from 11 to 5 and "a.txt" remains. The copy in `tail`
    // holds the block alive.
    data.setBegin(data.data() + from);
    data.size -= from;
    return tail;
}

const FileEntry::Details &FileEntry::details() const
{
    // One static empty block lets the getters return references even for rows that have no texts.
    static const Details none;
    return m_details ? *m_details : none;
}

FileEntry::Details &FileEntry::editDetails()
{
    if (!m_details)
        m_details = new Details;
    // The non-const dereference detaches, so a row that shares its texts gets its own copy before
    // the change.
    return *m_details;
}

bool FileEntry::operator==(const FileEntry &o) const
{
    // Comparing the pointers first spares the text comparison for rows that share a block. The
    // fallback makes a row without a block equal to one whose block is empty.
    return id == o.id && name == o.name && localizedName == o.localizedName && url == o.url &&
           isDirectory == o.isDirectory && isPackage == o.isPackage && isParent == o.isParent &&
           isHidden == o.isHidden && hasHiddenExtension == o.hasHiddenExtension && isZipArchive == o.isZipArchive &&
           isReadable == o.isReadable && isWritable == o.isWritable && size == o.size &&
           modificationDate == o.modificationDate && (m_details == o.m_details || details() == o.details());
}

// Hashes a subset of the fields that `==` compares, so equal rows hash alike. Rows differing
// elsewhere may collide and are told apart by `==`. A missing size counts as -2.
size_t qHash(const FileEntry &e, size_t seed)
{
    QtPrivate::QHashCombine hash;
    seed = hash(seed, e.id);
    seed = hash(seed, e.name);
    seed = hash(seed, e.url);
    seed = hash(seed, e.size.value_or(-2));
    return seed;
}
