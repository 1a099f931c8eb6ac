/*
 * Filters dragged data down to local file paths and answers drops as copies.
 */
#include "Views/FilerDropSupport.h"

#include "Models/Paths.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace FilerDropSupport {

std::optional<QStringList> acceptablePaths(const QMimeData *mime, Qt::DropActions offered)
{
    if (!mime || !mime->hasUrls() || !(offered & Qt::CopyAction))
        return std::nullopt;
    QStringList paths;
    // In a mixed drag the remote URLs are skipped and the local ones kept; the drag is refused
    // only if none remain.
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            paths << Paths::fromFileUrl(url);
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

void acceptAsCopy(QDropEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace FilerDropSupport
