/*
 * Turns a path or a name extension into a type of the shared MIME database, and sorts types into
 * the families the viewer asks about. Look-ups by extension and by file both end in the same
 * filter, so a caller gets a telling type or nothing, not the database's catch-all. The family
 * tests then work on such a type alone, through its inheritance or through parts of its name, and
 * read no file. No result is remembered between calls, so the functions can be called in any
 * order.
 */
#include "Services/Listing/ContentType.h"

#include "Models/Paths.h"
#include "Services/Preview/RegularFile.h"

#include <QMimeDatabase>
#include <algorithm>
#include <functional>

namespace ContentType {

namespace {

// As much of a file's start as the database's content rules look at.
constexpr qint64 sniffBytes = 4096;

std::optional<QMimeType> known(const QMimeType &type)
{
    // The database answers a name it cannot place with its default type, application/octet-stream,
    // rather than with an invalid one; "x.zzzz" with no rule for it therefore ends here as none.
    // The inode/ types describe folders, devices and the like, not data.
    if (!type.isValid() || type.isDefault() || type.name().startsWith(QLatin1String("inode/")))
        return std::nullopt;
    return type;
}

// The type's name and every type it derives from.
QStringList lineage(const QMimeType &type)
{
    // allAncestors() leaves out the type itself, so its own name is put in front.
    return QStringList{type.name()} + type.allAncestors();
}

// Whether the type or one it derives from has a name that passes the test.
bool anyName(const QMimeType &type, const std::function<bool(const QString &)> &test)
{
    const QStringList names = lineage(type);
    return std::any_of(names.cbegin(), names.cend(), test);
}

bool anyStartsWith(const QMimeType &type, std::initializer_list<const char *> prefixes)
{
    return anyName(type, [&](const QString &name) {
        return std::any_of(prefixes.begin(), prefixes.end(), [&](const char *p) { return name.startsWith(QLatin1String(p)); });
    });
}

bool anyContains(const QMimeType &type, std::initializer_list<const char *> parts)
{
    return anyName(type, [&](const QString &name) {
        return std::any_of(parts.begin(), parts.end(), [&](const char *p) { return name.contains(QLatin1String(p)); });
    });
}

// Movie containers the database files under application/. Only the type itself: the types
// derived from one name what such a file holds (a WMV is a movie, a WMA sound alone).
bool isMovieContainer(const QMimeType &type)
{
    static const QStringList containers{QStringLiteral("application/vnd.ms-asf"), QStringLiteral("application/mxf"),
                                        QStringLiteral("application/vnd.rn-realmedia")};
    return containers.contains(type.name());
}

} // namespace

std::optional<QMimeType> declaredForExtension(const QString &extension)
{
    // An extension goes in without its dot: "pdf" is looked up as "x.pdf".
    if (extension.isEmpty())
        return std::nullopt;
    // Name rules only: nothing is read.
    return known(QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension));
}

std::optional<QMimeType> ofFile(const QString &path)
{
    const std::optional<QByteArray> head = RegularFile::head(path, sniffBytes);
    // No head ends the look-up even if the name alone would match; an empty head does not, and
    // goes on to the database.
    if (!head)
        return std::nullopt;
    return known(QMimeDatabase().mimeTypeForFileNameAndData(Paths::lastComponent(path), *head));
}

std::optional<QMimeType> ofFileOrExtension(const QString &path)
{
    // A type returned from here is no proof of a readable file, since an item whose head cannot be
    // had is still judged by its extension.
    if (auto type = ofFile(path))
        return type;
    return declaredForExtension(Paths::extension(Paths::lastComponent(path)));
}

bool conforms(const QMimeType &type, Family family)
{
    // Families overlap: video/quicktime is audiovisual, movie and quickTimeMovie at once, so the
    // order in which a caller asks matters.
    switch (family) {
    case Family::rtf: return type.inherits(QStringLiteral("application/rtf"));
    case Family::text: return type.inherits(QStringLiteral("text/plain"));
    case Family::json: return type.inherits(QStringLiteral("application/json"));
    case Family::xml: return type.inherits(QStringLiteral("application/xml"));
    case Family::shellScript: return type.inherits(QStringLiteral("application/x-shellscript"));
    case Family::html: return type.inherits(QStringLiteral("text/html"));
    case Family::commaSeparatedText: return type.inherits(QStringLiteral("text/csv"));
    // Matched by a part of the type's own name, which takes in both application/yaml and
    // application/x-yaml; ancestors are not looked at.
    case Family::yaml: return type.name().contains(QLatin1String("yaml"));
    case Family::image: return anyStartsWith(type, {"image/"});
    case Family::pdf: return type.inherits(QStringLiteral("application/pdf"));
    case Family::audiovisual: return anyStartsWith(type, {"video/", "audio/"}) || isMovieContainer(type);
    case Family::movie: return anyStartsWith(type, {"video/"}) || isMovieContainer(type);
    case Family::quickTimeMovie: return type.inherits(QStringLiteral("video/quicktime"));
    case Family::presentation: return anyContains(type, {"presentation", "powerpoint", "keynote"});
    case Family::spreadsheet: return anyContains(type, {"spreadsheet", "ms-excel", "numbers"});
    case Family::epub: return type.inherits(QStringLiteral("application/epub+zip"));
    }
    return false;
}

bool isDiskImage(const QMimeType &type)
{
    const QString name = type.name().toLower();
    if (name.contains(QLatin1String("disk-image")) || name.contains(QLatin1String("diskimage")))
        return true;
    // Asking what the database declares for these extensions avoids fixing its type names here; an
    // extension it does not know is skipped.
    for (const char *extension : {"dmg", "sparseimage"})
        if (const auto declared = declaredForExtension(QLatin1String(extension)); declared && type.inherits(declared->name()))
            return true;
    return false;
}

} // namespace ContentType
