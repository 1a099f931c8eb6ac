// Background measuring of package sizes, delivered in small batches, and the file count of a
// folder's tree.
#include "Services/Listing/FileSystemService.h"

#include "Models/Paths.h"
#include "Platform/JobRuntime.h"

#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace FileSystemService {

namespace {

struct TreeTotals {
    qint64 bytes = 0;
    qint64 files = 0;
};

// Sums the sizes and the number of every non-folder item below the folder. Links are counted as
// themselves and never followed; a folder that cannot be read counts nothing. One folder is open
// at a time, so a deep tree cannot run out of descriptors. A huge package asks the cancellation
// test now and then on the way and gives up (no total) once it answers true, so that it does not
// hold the worker long after a newer listing has replaced it.
std::optional<TreeTotals> walkTotal(const QByteArray &root, const std::function<bool()> &isCancelled)
{
    constexpr int foldersBetweenChecks = 256;
    TreeTotals total;
    int foldersRead = 0;
    std::vector<QByteArray> folders{root};
    while (!folders.empty()) {
        if (isCancelled && ++foldersRead % foldersBetweenChecks == 0 && isCancelled())
            return std::nullopt;
        const QByteArray folder = std::move(folders.back());
        folders.pop_back();
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        while (const dirent *item = ::readdir(dir)) {
            const char *name = item->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                folders.push_back(folder + '/' + name);
            } else {
                total.bytes += qint64(st.st_size);
                ++total.files;
            }
        }
        ::closedir(dir);
    }
    return total;
}

} // namespace

qint64 packageByteSize(const QString &path)
{
    // Linux keeps no index of logical sizes, so the walk is the only source.
    return walkTotal(Paths::toNative(Paths::standardized(path)), {}).value_or(TreeTotals()).bytes;
}

qint64 fileCountBelow(const QString &folder)
{
    return walkTotal(Paths::toNative(Paths::standardized(folder)), {}).value_or(TreeTotals()).files;
}

void measurePackageSizes(const QStringList &paths, const std::function<bool()> &isCancelled,
                         const std::function<void(const PackageSizeBatch &)> &report)
{
    PackageSizeBatch batch;
    batch.reserve(packageSizeBatchLimit);
    for (const QString &path : paths) {
        if (isCancelled())
            return;
        const QString key = Paths::standardized(path);
        const std::optional<TreeTotals> size = walkTotal(Paths::toNative(key), isCancelled);
        if (!size)
            return;
        batch.insert(key, size->bytes);
        if (batch.size() >= packageSizeBatchLimit) {
            report(batch);
            batch.clear();
        }
    }
    if (!batch.isEmpty())
        report(batch);
}

CancelToken packageSizeBatches(QObject *context, const QStringList &paths,
                               std::function<void(const PackageSizeBatch &)> onBatch,
                               std::function<void()> onFinished, CancelToken token)
{
    const QPointer<QObject> guard(context);
    return Jobs::runVoid(
        context, JobLane::io,
        [paths, guard, onBatch = std::move(onBatch)](const CancelToken &job) {
            measurePackageSizes(
                paths, [&job] { return job.isCancelled(); },
                [&](const PackageSizeBatch &batch) {
                    Jobs::post(guard, [job, onBatch, batch] {
                        if (!job.isCancelled())
                            onBatch(batch);
                    });
                });
        },
        [onFinished = std::move(onFinished)](const JobResult<std::monostate> &) {
            if (onFinished)
                onFinished();
        },
        std::move(token));
}

bool fillPackageSizes(QList<FileEntry> &rows, const PackageSizeBatch &sizes)
{
    bool changed = false;
    for (FileEntry &e : rows) {
        if (!e.isPackage || e.size)
            continue;
        const auto size = sizes.constFind(Paths::standardized(e.url));
        if (size == sizes.constEnd())
            continue;
        e.size = *size;
        changed = true;
    }
    return changed;
}

} // namespace FileSystemService
