/*
 * Judges files by name alone: a fixed set of extensions answers first, and for disk images the
 * MIME database is asked next, without reading any file content.
 */
#include "Services/FilePreviewSupport.h"

#include "Models/Paths.h"

#include <QMimeDatabase>

namespace FilePreviewSupport {

const QSet<QString> &textutilExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("rtf"),
                                          QStringLiteral("rtfd"), QStringLiteral("odt")};
    return extensions;
}

bool isDiskImage(const QString &name, const QString &path)
{
    static const QSet<QString> extensions{QStringLiteral("dmg"),         QStringLiteral("iso"),
                                          QStringLiteral("img"),         QStringLiteral("sparseimage"),
                                          QStringLiteral("sparsebundle"), QStringLiteral("cdr"),
                                          QStringLiteral("toast")};
    // The set holds lower-case names, so an extension of DMG is lowered to dmg and matches before
    // any MIME lookup.
    if (extensions.contains(Paths::extension(name).toLower()))
        return true;
    static const QStringList types = {QStringLiteral("application/x-cd-image"),
                                      QStringLiteral("application/x-raw-disk-image"),
                                      QStringLiteral("application/x-apple-diskimage")};
    const QMimeDatabase db;
    // MatchExtension looks only at the name, so the bare name serves when the path is empty.
    const QMimeType type = db.mimeTypeForFile(path.isEmpty() ? name : path, QMimeDatabase::MatchExtension);
    // inherits() also accepts subtypes, so a more specific image type still counts.
    for (const QString &t : types)
        if (type.inherits(t))
            return true;
    return false;
}

} // namespace FilePreviewSupport
