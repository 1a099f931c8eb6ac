/*
 * Packs the paths as URLs into a drag, runs it until the drop or its cancellation, and then
 * schedules the state's clean-up. The list of paths must not be empty, because the icon is chosen
 * from the first one.
 */
#include "Views/FilerDragOut.h"

#include "Features/FileOperations/FileOperations.h"
#include "Models/Paths.h"
#include "Services/Listing/ContentType.h"
#include "Services/Preview/FileIcon.h"
#include "State/AppState.h"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace FilerDragOut {

void start(QWidget *source, AppState &state, const QStringList &paths, bool pressedFolder)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << Paths::fileUrl(path);
    mime->setUrls(urls);

    auto *drag = new QDrag(source);
    // The drag takes ownership of the MIME data.
    drag->setMimeData(mime);
    const auto type = ContentType::declaredForExtension(Paths::extension(Paths::lastComponent(paths.first())));
    const QString typeName = pressedFolder ? QStringLiteral("inode/directory")
                                           : type ? type->name() : QStringLiteral("application/octet-stream");
    drag->setPixmap(QPixmap::fromImage(FileIcon::image(typeName, 32)));
    // The middle of the 32-pixel icon sits under the pointer.
    drag->setHotSpot(QPoint(16, 16));
    // Taken before the drag's own event loop runs: the source view may be rebuilt meanwhile.
    AppState *owner = &state;
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // With the state as context object, Qt drops the call if the state is destroyed first.
    QTimer::singleShot(0, owner, [owner] { owner->fileOperations().finishFilerDrag(); });
}

} // namespace FilerDragOut
