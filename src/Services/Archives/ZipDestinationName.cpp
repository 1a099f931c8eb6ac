// The name a new archive is offered under.
#include "Models/AppLanguage.h"
#include "Services/Archives/ZipArchiveWriter.h"

#include <sys/stat.h>

namespace ZipArchiveService {

LocalPath destinationURL(const QList<LocalPath> &items, const LocalPath &folder)
{
    const QString base = items.size() == 1 ? items.first().lastComponent()
                                           : AppLanguages::localized(QStringLiteral("zip.archive_name"));
    const auto taken = [](const LocalPath &path) {
        struct stat st;
        // lstat does not follow links, so a symbolic link whose target is gone still counts as
        // taken.
        return ::lstat(path.native().constData(), &st) == 0;
    };
    // The extension is kept: a last component "notes.txt" gives "notes.txt.zip", then "notes.txt
    // 2.zip".
    const LocalPath plain = folder.child(base + QStringLiteral(".zip"));
    if (!taken(plain))
        return plain;
    for (int number = 2; number <= 9999; ++number) {
        const LocalPath numbered = folder.child(QStringLiteral("%1 %2.zip").arg(base).arg(number));
        if (!taken(numbered))
            return numbered;
    }
    // Reached only when the plain name and 2 to 9999 are all taken; this name is returned without
    // a lookup.
    return folder.child(base + QStringLiteral(" 10000.zip"));
}

} // namespace ZipArchiveService
