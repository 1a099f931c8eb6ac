#include "Views/Viewer/PreviewFacts.h"

#include "Models/FileEntry.h"
#include "Models/Paths.h"
#include "Services/FilePreviewSupport.h"
#include "Services/FileSystemService.h"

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
    guessed.view = FilePreviewSupport::isImageFile(name, std::nullopt) ? View::stillImage : View::generic;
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
    // An animation, a video or a PDF gets its own view once those are built; until then the
    // generic preview stands in.
    if (FilePreviewSupport::isImageFile(name, path))
        facts.view = View::stillImage;
    else if (FileSystemService::isApplicationBundle(path))
        facts.view = View::applicationIcon;
    facts.facts = FileFacts::read(path);
    facts.caption = FileEntry::iconPreviewName(path, localized, showAllExtensions);
    return facts;
}
