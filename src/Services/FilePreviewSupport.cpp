#include "Services/FilePreviewSupport.h"

#include "Models/Paths.h"

#include <QMimeDatabase>

namespace FilePreviewSupport {

bool isDiskImage(const QString &name, const QString &path)
{
    static const QStringList extensions = {"dmg", "iso", "img", "sparseimage", "sparsebundle", "cdr", "toast"};
    if (extensions.contains(Paths::extension(name).toLower()))
        return true;
    static const QStringList types = {"application/x-cd-image", "application/x-raw-disk-image",
                                      "application/x-apple-diskimage"};
    const QMimeDatabase db;
    const auto conforms = [&](const QMimeType &type) {
        for (const QString &t : types)
            if (type.inherits(t))
                return true;
        return false;
    };
    if (conforms(db.mimeTypeForFile(name, QMimeDatabase::MatchExtension)))
        return true;
    return !path.isEmpty() && conforms(db.mimeTypeForFile(path, QMimeDatabase::MatchExtension));
}

} // namespace FilePreviewSupport
