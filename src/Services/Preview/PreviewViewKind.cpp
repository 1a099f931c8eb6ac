#include "Services/Preview/PreviewViewKind.h"

#include "Services/Listing/FileSystemService.h"
#include "Services/Preview/FilePreviewSupport.h"

PreviewViewKind previewViewKind(const QString &name, const std::optional<QString> &path)
{
    if (FilePreviewSupport::isImageFile(name, path))
        return PreviewViewKind::stillImage;
    // Every movie plays in the player, as the system's own preview of a movie plays it; the
    // player shows a still frame in its place where it cannot open the file.
    if (FilePreviewSupport::prefersAVPlayerPreview(name, path) || FilePreviewSupport::isVideoFile(name, path))
        return PreviewViewKind::video;
    if (FilePreviewSupport::isPDF(name, path))
        return PreviewViewKind::pdf;
    if (path && FileSystemService::isApplicationBundle(*path))
        return PreviewViewKind::applicationIcon;
    return PreviewViewKind::generic;
}
