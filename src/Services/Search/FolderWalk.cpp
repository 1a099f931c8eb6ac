#include "Services/Search/FolderWalk.h"

#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Services/Listing/FileSystemService.h"
#include "Services/Search/EncodedTextSearch.h"
#include "Services/Text/TextDecoding.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr size_t listingBufferSize = 64 * 1024;
constexpr qsizetype readChunk = 256 * 1024;
// Files of one folder are read in batches, so that a folder of thousands of files keeps every
// worker busy.
constexpr size_t filesPerTask = 32;
// The bytes whose encoding stands for the whole file's, as the viewer's detection looks at.
constexpr qsizetype headBytes = 4096;

bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    // Eight bytes at a time: a byte of 0x80 or above has its top bit set.
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; p < end; ++p)
        if (uchar(*p) >= 0x80)
            return false;
    return true;
}

// The kernel's own file systems: nothing in them is a user's file, and some of their files
// never end or block a reader.
bool isKernelFileSystem(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case BINFMTFS_MAGIC:
        return true;
    default:
        return false;
    }
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

unsigned char typeOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return DT_DIR;
    if (S_ISREG(mode))
        return DT_REG;
    if (S_ISLNK(mode))
        return DT_LNK;
    return DT_UNKNOWN; // devices, FIFOs, sockets: never entered, never read
}

} // namespace

struct FolderWalk::Folder {
    int fd = -1;
    dev_t device = 0;
    QByteArray relative; // below the root, "" for the root itself
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A folder to list (the root when `parent` is null), or a batch of files of `parent` to read.
struct FolderWalk::Task {
    std::shared_ptr<Folder> parent;
    QByteArray name;
    std::vector<QByteArray> files;
};

// What one thread of the walk keeps: its buffers, and the work on one task.
class FolderWalk::Worker {
public:
    Worker(FolderWalk &walk, const CancelToken &token)
        : m_walk(walk), m_token(token), m_listing(listingBufferSize)
    {
    }

    void run(const Task &task, std::vector<Task> &spawned)
    {
        if (task.files.empty())
            listFolder(task, spawned);
        else
            readFiles(*task.parent, task.files);
    }

    // The hits of the tasks run since the last call.
    QList<FoundItem> takeFound() { return std::exchange(m_found, {}); }

private:
    std::shared_ptr<Folder> open(const Task &task)
    {
        auto folder = std::make_shared<Folder>();
        if (!task.parent) {
            // The root is the folder the user chose, wherever it lies; a link naming it is taken
            // as it is.
            folder->fd = ::open(m_walk.m_rootNative.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        } else {
            folder->relative = task.parent->relative.isEmpty() ? task.name : task.parent->relative + '/' + task.name;
            if (m_walk.isFencedPath(folder->relative))
                return nullptr;
            folder->fd = ::openat(task.parent->fd, task.name.constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        }
        struct stat st {};
        if (folder->fd < 0 || ::fstat(folder->fd, &st) != 0 || !S_ISDIR(st.st_mode))
            return nullptr;
        folder->device = st.st_dev;
        if (!task.parent) {
            m_walk.drawFences(st.st_dev);
        } else if (st.st_dev != task.parent->device &&
                   (m_walk.isFencedDevice(st.st_dev) || isKernelFileSystem(folder->fd))) {
            return nullptr;
        }
        return folder;
    }

    void listFolder(const Task &task, std::vector<Task> &spawned)
    {
        const std::shared_ptr<Folder> folder = open(task);
        if (!folder)
            return; // unreadable or not to be entered: passed over
        const bool names = m_walk.m_request.match == Match::names;
        std::vector<QByteArray> files;
        std::vector<Task> folders;
        for (;;) {
            const ssize_t got = ::getdents64(folder->fd, m_listing.data(), m_listing.size());
            if (got <= 0)
                break; // the end, or a folder that cannot be read further
            for (ssize_t offset = 0; offset < got;) {
                const auto *entry = reinterpret_cast<const struct dirent64 *>(m_listing.data() + offset);
                offset += entry->d_reclen;
                const char *name = entry->d_name;
                if (isDotOrDotDot(name))
                    continue;
                if (m_walk.isOver(m_token))
                    return;
                unsigned char type = entry->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat st {};
                    if (::fstatat(folder->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    type = typeOfMode(st.st_mode);
                }
                const size_t length = std::strlen(name);
                if (type == DT_DIR)
                    folders.push_back({folder, QByteArray(name, qsizetype(length)), {}});
                if (names) {
                    if (m_walk.m_term.matchesName(name, length) && isShown(name) && !nameHit(*folder, name, type))
                        return;
                } else if (type == DT_REG && isShown(name)) {
                    files.emplace_back(name, qsizetype(length));
                }
            }
        }
        for (size_t first = 0; first < files.size(); first += filesPerTask) {
            const size_t last = std::min(files.size(), first + filesPerTask);
            spawned.push_back({folder, {}, std::vector<QByteArray>(files.begin() + first, files.begin() + last)});
        }
        // Pushed last, taken first: going down first makes more work for the other workers.
        for (Task &sub : folders)
            spawned.push_back(std::move(sub));
    }

    bool isShown(const char *name) const { return m_walk.m_request.includeHidden || name[0] != '.'; }

    QByteArray relativeOf(const Folder &folder, const char *name) const
    {
        const qsizetype length = qsizetype(std::strlen(name));
        if (folder.relative.isEmpty())
            return QByteArray(name, length);
        QByteArray relative;
        relative.reserve(folder.relative.size() + 1 + length);
        return relative.append(folder.relative).append('/').append(name, length);
    }

    // Keeps the found item until the task ends. False when the walk holds its limit of hits already.
    bool keep(const Folder &folder, const char *name, FoundItem &&found)
    {
        if (!m_walk.countHit())
            return false;
        found.relative = relativeOf(folder, name);
        if (found.isDirectory) {
            const QString path = Paths::fromNative(FoundItems::absolutePath(m_walk.m_rootNative, found.relative));
            found.isPackage = FileSystemService::isFilePackage(path);
            if (found.isPackage)
                found.size = FileSystemService::packageByteSize(path);
        }
        m_found.append(std::move(found));
        return true;
    }

    // False when the walk holds its limit of hits.
    bool nameHit(const Folder &folder, const char *name, unsigned char type)
    {
        FoundItem found;
        if (type == DT_DIR || type == DT_REG) {
            // The listing tells all the order needs. The status costs more than finding the name
            // did, and is read for the hits the list shows alone.
            found.isDirectory = type == DT_DIR;
        } else if (!FoundItems::readStatus(folder.fd, name, found)) {
            return true; // gone since the folder was read
        }
        return keep(folder, name, std::move(found));
    }

    void readFiles(const Folder &folder, const std::vector<QByteArray> &names)
    {
        for (const QByteArray &name : names) {
            if (m_walk.isOver(m_token))
                return;
            const int fd = ::openat(folder.fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd < 0)
                continue;
            struct stat st {};
            const bool readable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= m_walk.m_request.maxContentBytes;
            const bool found = readable && st.st_size >= m_walk.m_term.shortestContent() && contains(fd, st.st_size);
            ::close(fd);
            if (!found)
                continue;
            FoundItem item;
            FoundItems::takeStatus(item, st, st);
            if (!keep(folder, name.constData(), std::move(item)))
                return;
        }
    }

    // Reads the file in chunks, each chunk after the first starting with the last bytes of the one
    // before so that a match across two chunks is seen. The head of the file tells its encoding:
    // UTF-8 (and ASCII) text is searched for the term's bytes, the common case and the fast one;
    // text in another encoding is decoded and searched as text as well, and UTF-16 only so. A NUL
    // byte marks a binary file, unless the head is UTF-16. Reading ends at the size the file had
    // when it was opened: asking once more only to be told "end of file" would cost a system
    // call per file, a fifth of what a file costs.
    bool contains(int fd, qint64 size)
    {
        const SearchTerm &term = m_walk.m_term;
        const std::vector<FoldedByteSearch> &needles = term.contentNeedles();
        const qsizetype carryMax = term.longestNeedle() - 1;
        if (m_buffer.size() < size_t(readChunk + carryMax))
            m_buffer.resize(size_t(readChunk + carryMax));
        char *buffer = m_buffer.data();
        qsizetype carry = 0;
        qint64 total = 0;
        std::optional<EncodedTextSearch> asText;
        bool utf16 = false;
        while (total < size) {
            if (m_walk.isOver(m_token))
                return false;
            const ssize_t got = ::read(fd, buffer + carry, size_t(std::min<qint64>(readChunk, size - total)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            const QByteArrayView fresh(buffer + carry, got);
            const bool hasNul = std::memchr(fresh.data(), 0, size_t(got));
            if (total == 0) {
                const TextDecoding::Kind kind = kindOfHead(fresh, hasNul);
                utf16 = kind == TextDecoding::Kind::utf16LE || kind == TextDecoding::Kind::utf16BE;
                if (utf16 || (kind != TextDecoding::Kind::utf8 && !term.isAsciiTerm()))
                    asText.emplace(term, TextDecoding::encodingOf(kind));
            }
            total += got;
            if (hasNul && !utf16)
                return false;
            if (asText && asText->feed(fresh))
                return true;
            if (utf16)
                continue;
            const qsizetype filled = carry + got;
            for (const FoldedByteSearch &needle : needles)
                if (needle.find(buffer, filled) >= 0)
                    return true;
            carry = std::min(carryMax, filled);
            std::memmove(buffer, buffer + filled - carry, size_t(carry));
        }
        return false;
    }

    // The encoding family of a file by its first bytes, as the viewer finds it. A head of ASCII
    // without NUL bytes, most files of a source tree, is UTF-8 without a closer look.
    TextDecoding::Kind kindOfHead(QByteArrayView chunk, bool hasNul) const
    {
        const QByteArrayView head = chunk.first(std::min<qsizetype>(chunk.size(), headBytes));
        if (!hasNul && isAscii(head))
            return TextDecoding::Kind::utf8;
        return TextDecoding::detect(head, m_walk.m_languages);
    }

    FolderWalk &m_walk;
    const CancelToken &m_token;
    std::vector<char> m_listing;
    std::vector<char> m_buffer;
    // Hits are gathered here and handed over once per task, so that workers finding many do not
    // take turns at the walk's lock for each.
    QList<FoundItem> m_found;
};

FolderWalk::FolderWalk(Request request)
    : m_request(std::move(request)), m_term(m_request.term), m_rootNative(Paths::toNative(m_request.root)),
      m_languages(m_request.languages ? *m_request.languages : TextDecoding::systemPreferredLanguages())
{
    if (m_term.isEmpty() || m_request.limit <= 0) {
        m_over = true;
        return;
    }
    m_tasks.push_back({nullptr, {}, {}});
}

FolderWalk::~FolderWalk() = default;

void FolderWalk::drawFences(dev_t rootDevice)
{
    char real[PATH_MAX];
    const QByteArray root = ::realpath(m_rootNative.constData(), real) ? QByteArray(real) : m_rootNative;
    const QByteArray rootPrefix = root.endsWith('/') ? root : root + '/';
    for (const QString &tree : m_request.systemTrees) {
        const QByteArray path = Paths::toNative(tree);
        if (root == path || root.startsWith(path + '/'))
            continue; // the user chose a folder in this tree: it is searched
        if (path.startsWith(rootPrefix))
            m_fencedPaths.push_back(path.mid(rootPrefix.size()));
        // A tree that is a file system of its own can be mounted elsewhere too (a bind mount of
        // /dev or /run), where its path says nothing. The root's own file system is never fenced
        // off: what the user chose stays searchable wherever it is mounted again below.
        struct stat own {};
        struct stat parent {};
        if (::stat(path.constData(), &own) == 0 && ::stat((path + "/..").constData(), &parent) == 0 &&
            own.st_dev != parent.st_dev && own.st_dev != rootDevice)
            m_fencedDevices.push_back(own.st_dev);
    }
}

bool FolderWalk::isFencedPath(const QByteArray &relative) const
{
    return std::find(m_fencedPaths.begin(), m_fencedPaths.end(), relative) != m_fencedPaths.end();
}

bool FolderWalk::isFencedDevice(dev_t device) const
{
    return std::find(m_fencedDevices.begin(), m_fencedDevices.end(), device) != m_fencedDevices.end();
}

bool FolderWalk::isOver(const CancelToken &token) const
{
    return m_over.load(std::memory_order_relaxed) || token.isCancelled();
}

void FolderWalk::stop()
{
    m_over = true;
    std::unique_lock locker(m_lock);
    m_changed.notify_all();
}

bool FolderWalk::takeTask(Task &task, const CancelToken &token)
{
    std::unique_lock locker(m_lock);
    for (;;) {
        if (isOver(token))
            return false;
        if (!m_tasks.empty()) {
            task = std::move(m_tasks.back());
            m_tasks.pop_back();
            ++m_busy;
            return true;
        }
        if (m_busy == 0)
            return false; // every folder is done
        // A cancelled token wakes nobody: look at it again now and then.
        m_changed.wait_for(locker, std::chrono::milliseconds(50));
    }
}

void FolderWalk::finishTask(std::vector<Task> &&spawned, QList<FoundItem> &&hits)
{
    std::unique_lock locker(m_lock);
    if (m_newHits.isEmpty())
        m_newHits = std::move(hits);
    else
        m_newHits.append(std::move(hits));
    for (Task &task : spawned)
        m_tasks.push_back(std::move(task));
    --m_busy;
    if (!spawned.empty() || m_busy == 0)
        m_changed.notify_all();
}

bool FolderWalk::countHit()
{
    const qint64 held = m_hitCount.fetch_add(1, std::memory_order_relaxed);
    if (held >= m_request.limit)
        return false;
    if (held + 1 == m_request.limit)
        stop();
    return true;
}

QList<FoundItem> FolderWalk::takeNewHits()
{
    std::unique_lock locker(m_lock);
    return std::exchange(m_newHits, {});
}

bool FolderWalk::hasNewHits() const
{
    std::unique_lock locker(m_lock);
    return !m_newHits.isEmpty();
}

void FolderWalk::work(const CancelToken &token, const std::function<void()> &progress)
{
    Worker worker(*this, token);
    Task task;
    while (takeTask(task, token)) {
        std::vector<Task> spawned;
        worker.run(task, spawned);
        task = {}; // lets the folder go once nothing else needs it
        finishTask(std::move(spawned), worker.takeFound());
        if (progress)
            progress();
    }
}
