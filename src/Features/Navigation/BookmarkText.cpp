#include "Features/Navigation/BookmarkText.h"

#include "Models/Paths.h"
#include "Services/FileSystemPosix.h"

namespace BookmarkText {

bool contains(const QString &text, const QString &query)
{
    return text.normalized(QString::NormalizationForm_D)
        .contains(query.normalized(QString::NormalizationForm_D), Qt::CaseInsensitive);
}

std::optional<QString> existingSpelling(const QString &path)
{
    const QString exact = Paths::standardized(path);
    for (const QString &candidate : {exact, exact.normalized(QString::NormalizationForm_C), exact.normalized(QString::NormalizationForm_D)})
        if (FileSystemPosix::isDirectory(candidate))
            return candidate;
    return std::nullopt;
}

} // namespace BookmarkText
