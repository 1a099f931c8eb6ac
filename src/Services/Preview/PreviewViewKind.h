// Which preview view draws a file the viewer shows as a preview (an animation aside, which its
// frame count decides): a still image, any movie in the player, a PDF, an application's icon, or
// the generic preview for anything else. With no path the name alone decides; with a path the
// file's content type may be read, so that form is for a worker.
#pragma once

#include <QString>
#include <optional>

enum class PreviewViewKind { stillImage, video, pdf, applicationIcon, generic };

PreviewViewKind previewViewKind(const QString &name, const std::optional<QString> &path);
