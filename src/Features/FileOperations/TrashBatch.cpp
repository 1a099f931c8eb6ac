/*
 * Moves a list of local items to the Trash one by one, reporting progress by weight so that a big
 * folder counts for more than a single file. A first pass weighs everything to fix the total, then
 * the second does the work. An item that fails is noted and the rest still run.
 */
#include "Features/FileOperations/TrashBatch.h"

#include "Models/LocalPath.h"
#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Transfer/TransferMeter.h"

#include <algorithm>
#include <climits>
#include <sys/stat.h>

namespace TrashBatch {

int weight(const QString &path)
{
    struct stat st;
    // lstat does not follow links, so a link to a folder weighs 1, as does a path that cannot be
    // read.
    if (::lstat(Paths::toNative(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 1;
    return int(std::clamp<qint64>(FileSystemService::fileCountBelow(path), 1, INT_MAX / 2));
}

TrashBatchResult run(const QStringList &paths, TransferMeter &meter, const CancelToken &token)
{
    // Weights are taken up front, since a folder can no longer be counted at its path once it is
    // gone. A file, a folder of 5 files and an empty folder give 1 + 5 + 1 = 7.
    QList<int> weights;
    qint64 total = 0;
    for (const QString &path : paths) {
        weights << weight(path);
        total += weights.last();
    }
    const int count = int(std::clamp<qint64>(total, 1, INT_MAX));
    meter.startItem(paths.isEmpty() ? QString() : Paths::lastComponent(paths.first()), 0, count);

    TrashBatchResult result;
    int done = 0;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (meter.isCancelled() || token.isCancelled())
            break;
        const QString name = Paths::lastComponent(paths[i]);
        meter.startItem(name, done, count);
        try {
            FileSystemService::trashItem(LocalPath::fromString(paths[i]));
            // Only an item that went adds its weight; a failed one leaves the progress where it
            // was.
            done += weights[i];
            meter.startItem(name, done, count);
            result.trashed << paths[i];
        } catch (const UserError &error) {
            result.failures << name + QStringLiteral(": ") + error.message();
        }
    }
    result.cancelled = meter.isCancelled();
    return result;
}

} // namespace TrashBatch
