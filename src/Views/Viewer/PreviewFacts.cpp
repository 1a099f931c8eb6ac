/*
 * Builds the same struct in two ways for one path: a guess worked out from the name string alone,
 * and a reading that hands the path itself to the file services. The fromDisk flag tells the two
 * apart.
 */
#include "Views/Viewer/PreviewFacts.h"

#include "Models/FileEntry.h"
#include "Models/Paths.h"
#include "Services/Listing/FileSystemPosix.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Preview/FilePreviewSupport.h"

namespace {
QString nameOf(const QString &path)
{
    const QString standardized = Paths::standardized(path);
    return standardized == QLatin1String("/") ? standardized : Paths::lastComponent(standardized);
}
} // namespace

PreviewFacts PreviewFacts::guess(const QString &path)
{
    PreviewFacts guessed;
    guessed.path = path;
    const QString name = nameOf(path);
    // Without a path the kind rests on the name alone; read() passes the path too, so the two can
    // differ.
    guessed.view = previewViewKind(name, std::nullopt);
    guessed.facts = FileFacts::fromName(name);
    guessed.caption = name;
    return guessed;
}

PreviewFacts PreviewFacts::read(const QString &path, bool localized, bool showAllExtensions)
{
    PreviewFacts facts;
    facts.path = path;
    facts.fromDisk = true;
    const QString name = Paths::lastComponent(path);
    facts.view = previewViewKind(name, path);
    facts.facts = FileFacts::read(path);
    facts.caption = FileSystemPosix::iconPreviewName(path, localized, showAllExtensions);
    return facts;
}
