/*
 * Works out a path's facts by trying the best source first: the followed status decides between a
 * missing item, a special one and a regular file, then the content gives a regular file's type,
 * with the name's extension as the fallback. Both type fields are set together by one helper, and
 * the flags and size are filled in on its result.
 */
#include "Services/Listing/FileFacts.h"

#include "Models/Paths.h"
#include "Services/Listing/ContentType.h"

#include <QMimeDatabase>
#include <sys/stat.h>

namespace {

QString specialTypeName(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("inode/directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("inode/fifo");
    if (S_ISSOCK(mode))
        return QStringLiteral("inode/socket");
    if (S_ISCHR(mode))
        return QStringLiteral("inode/chardevice");
    if (S_ISBLK(mode))
        return QStringLiteral("inode/blockdevice");
    return {};
}

FileFacts withType(FileFacts facts, const QMimeType &type)
{
    facts.typeName = type.name();
    facts.typeDescription = type.comment();
    return facts;
}

} // namespace

FileFacts FileFacts::fromName(const QString &name)
{
    const QMimeDatabase db;
    // MatchExtension decides by the name alone, so the file need not exist or be readable.
    return withType({}, db.mimeTypeForFile(Paths::lastComponent(name), QMimeDatabase::MatchExtension));
}

FileFacts FileFacts::read(const QString &path)
{
    const QByteArray native = Paths::toNative(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        FileFacts missing = fromName(path);
        // The followed status failed, so the entry itself is asked: a dangling link exists, yet
        // keeps a size of 0 and the type its name suggests.
        missing.exists = ::lstat(native.constData(), &st) == 0;
        return missing;
    }
    const QMimeDatabase db;
    if (!S_ISREG(st.st_mode)) {
        FileFacts facts = withType({}, db.mimeTypeForName(specialTypeName(st.st_mode)));
        facts.exists = true;
        return facts;
    }
    const auto type = ContentType::ofFile(path);
    FileFacts facts = type ? withType({}, *type) : fromName(path);
    facts.exists = true;
    facts.isRegularFile = true;
    facts.size = st.st_size;
    return facts;
}
