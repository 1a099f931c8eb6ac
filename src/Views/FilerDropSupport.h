// Files dropped onto a pane: which drags a pane takes and how a drop is answered. A drop is
// always reported to the source as a copy: a source that is told "move" may delete its
// originals, even when our own copy or move of them fails later.
#pragma once

#include <QStringList>
#include <Qt>
#include <optional>

class QDropEvent;
class QMimeData;

namespace FilerDropSupport {
// The local file paths a drag carries, when the pane can take it: file URLs, offered for copying.
std::optional<QStringList> acceptablePaths(const QMimeData *mime, Qt::DropActions offered);
// Accepts the drag or drop event as a copy.
void acceptAsCopy(QDropEvent *event);
} // namespace FilerDropSupport
