#include "Services/Ftp/FTPClient.h"

#include "Models/AppLanguage.h"
#include "Models/FilerSortMode.h"
#include "Models/Paths.h"
#include "Services/Transfer/TransferMeter.h"

namespace {

void checkCancelled(const TransferMeter *meter)
{
    if (meter && meter->isCancelled())
        throw TransferCancelled();
}

QString parentPath(const QString &normalizedPath)
{
    return FTPDirectoryLocation::normalizePath(Paths::deletingLastComponent(normalizedPath));
}

} // namespace

void FTPTreeWalk::checkCancelled() const
{
    ::checkCancelled(m_meter);
}

FTPClient::FTPFolderListing FTPTreeWalk::list(const FTPDirectoryLocation &site, const QString &password,
                                               const QString &folderPath)
{
    checkCancelled();
    FTPDirectoryLocation folder = site;
    folder.path = FTPDirectoryLocation::normalizePath(folderPath);
    const bool first = !m_site;
    if (first) {
        m_site = site;
        m_password = password;
        m_top = folder.path;
    }
    FTPClient::FTPFolderListing listing = FTPClient::listFolder(folder, password, nullptr, m_detail);
    // The folder holding the first one lies above the tree: a folder inside met with its unique
    // fact is a link to it.
    if (first && !listing.folder.parentUnique.isEmpty()) {
        m_seen.insert(listing.folder.parentUnique);
        m_topParentUnique = listing.folder.parentUnique;
    }
    // The pane's order: folders first, names ascending.
    std::stable_sort(listing.items.begin(), listing.items.end(), [](const FTPListItem &a, const FTPListItem &b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        return FilerSortModes::compareNames(a.name, b.name) < 0;
    });
    return listing;
}

FTPClient::FTPFolderListing FTPTreeWalk::enter(const FTPDirectoryLocation &site, const QString &password,
                                               const QString &folderPath)
{
    FTPClient::FTPFolderListing listing = list(site, password, folderPath);
    if (!listing.folder.unique.isEmpty())
        m_seen.insert(listing.folder.unique);
    return listing;
}

FTPTreeWalk::Entry FTPTreeWalk::enterEntry(const FTPDirectoryLocation &site, const QString &password,
                                           const QString &path, const FTPListItem &entry,
                                           const FTPFolderFacts &holder, FTPClient::FTPFolderListing &listing)
{
    if (entry.isLink)
        return Entry::link;
    if (!mayEnter(entry))
        return Entry::repeat;
    listing = list(site, password, path);
    const QString &parent = listing.folder.parentUnique;
    const bool known = !holder.unique.isEmpty() && !parent.isEmpty();
    if (known && parent == holder.unique)
        m_parentAgreed = true;
    else if (known && parentFactsHold()) {
        m_seen.remove(entry.unique);
        listing = {};
        return Entry::elsewhere;
    }
    if (!listing.folder.unique.isEmpty())
        m_seen.insert(listing.folder.unique);
    return Entry::enter;
}

bool FTPTreeWalk::parentFactsHold()
{
    if (m_parentAgreed)
        return true;
    if (!m_topParentAgrees)
        m_topParentAgrees = !m_topParentUnique.isEmpty() && topParentFacts().unique == m_topParentUnique;
    return *m_topParentAgrees;
}

bool FTPTreeWalk::mayEnter(const FTPListItem &folder)
{
    if (!folder.isDirectory || folder.isLink)
        return false;
    if (folder.unique.isEmpty())
        return true;
    learnAncestors();
    if (m_seen.contains(folder.unique))
        return false;
    m_seen.insert(folder.unique);
    return true;
}

FTPFolderFacts FTPTreeWalk::topParentFacts()
{
    if (!m_topParent)
        m_topParent = m_site && m_top != QLatin1String("/")
                          ? FTPClient::factsOf(*m_site, m_password, parentPath(m_top))
                          : FTPFolderFacts{};
    return *m_topParent;
}

void FTPTreeWalk::learnAncestors()
{
    if (m_knowsAncestors || !m_site)
        return;
    m_knowsAncestors = true;
    for (QString path = m_top; path != QLatin1String("/");) {
        const bool parent = path == m_top;
        path = parentPath(path);
        if (parent && !m_topParentUnique.isEmpty())
            continue; // its listing named it
        checkCancelled();
        const QString unique = parent ? topParentFacts().unique : FTPClient::factsOf(*m_site, m_password, path).unique;
        if (!unique.isEmpty())
            m_seen.insert(unique);
    }
}

namespace FTPClient {

namespace {

// One tree delete: where, its walk, and how many files (and links) it has deleted.
struct Removal {
    const FTPDirectoryLocation &site;
    const QString &password;
    TransferMeter *meter;
    int *deleted;
    FTPTreeWalk walk;
};

void countFile(const QString &name, TransferMeter *meter)
{
    ::checkCancelled(meter);
    if (meter && meter->advance(name))
        throw TransferCancelled();
}

void noteDeleted(const Removal &removal)
{
    if (removal.deleted)
        ++*removal.deleted;
}

void deleteFile(Removal &removal, const QString &path, const QString &name)
{
    countFile(name, removal.meter);
    quote(removal.site, removal.password, {command(QStringLiteral("DELE"), path)});
    noteDeleted(removal);
}

// True when the server sent the perm fact and it withholds the right.
bool withholds(const std::optional<QString> &perm, QChar right)
{
    return perm && !perm->contains(right);
}

bool fromMLSD(const FTPFolderFacts &facts, const QList<FTPListItem> &items)
{
    return !facts.unique.isEmpty() || !facts.parentUnique.isEmpty() || facts.perm ||
           std::any_of(items.cbegin(), items.cend(),
                       [](const FTPListItem &item) { return !item.unique.isEmpty() || item.perm; });
}

QString localized(const char *key)
{
    return AppLanguages::localized(QString::fromLatin1(key));
}

// The server's facts say the folder can never go: its refusal of DELE would only puzzle.
[[noreturn]] void stopAtForbidden(const QString &path)
{
    throw FTPClientError(itemName(path) + QStringLiteral(": ") + localized("ftp.delete_not_removable"),
                         FTPClientError::Reach::refused);
}

[[noreturn]] void stopAtElsewhere(const FTPClientError &refusal)
{
    throw FTPClientError(refusal.message() + QLatin1Char('\n') + localized("ftp.delete_leads_elsewhere"),
                         FTPClientError::Reach::refused);
}

// The refusal of an RMD once the walk deleted all the listing showed: what the server names in
// the folder is what the listing left out.
[[noreturn]] void failRemoving(const Removal &removal, const QString &path, const FTPClientError &error)
{
    if (!error.serverRefused())
        throw error;
    const QStringList left = namesIn(removal.site, removal.password, path);
    QString note;
    if (!left.isEmpty()) {
        constexpr int shown = 10;
        QString names = QStringList(left.mid(0, shown)).join(QStringLiteral(", "));
        if (left.size() > shown)
            names += QStringLiteral(", …");
        note = localized("ftp.delete_left").arg(names);
    } else if (error.message().contains(QLatin1String("not empty"), Qt::CaseInsensitive)) {
        note = localized("ftp.delete_left_hidden");
    }
    if (note.isEmpty())
        throw error;
    throw FTPClientError(error.message() + QLatin1Char('\n') + note, FTPClientError::Reach::refused);
}

// Where a delete stops at a folder entry whose DELE the server refused, by the facts of the
// entry's listing: nowhere in an empty folder (its RMD tells); where the server says it can never
// go whole; or where it leads out of the tree. `holder`: the facts of the folder it was listed in
// (none for the first); `perm`: its own perm fact there.
enum class Stop { none, forbidden, elsewhere };

Stop stopAt(FTPTreeWalk &walk, const FTPFolderListing &listing, const FTPFolderFacts *holder,
            const std::optional<QString> &perm)
{
    if (listing.items.isEmpty())
        return Stop::none;
    // What holds the first folder is asked only of a server that gives such facts at all.
    const FTPFolderFacts parent =
        holder ? *holder : fromMLSD(listing.folder, listing.items) ? walk.topParentFacts() : FTPFolderFacts{};
    if (withholds(perm, QLatin1Char('d')) || withholds(parent.perm, QLatin1Char('p')))
        return Stop::forbidden;
    const QString &named = listing.folder.parentUnique;
    if (!parent.unique.isEmpty() && !named.isEmpty() && named != parent.unique)
        return Stop::elsewhere;
    return Stop::none;
}

// A folder entry goes as a link when DELE takes it. A refusal is what every real folder answers,
// but also a link the server will not remove: the walk goes in only where nothing says that the
// entry can never go whole or that it leads out of the tree.
void removeFolder(Removal &removal, const QString &path, const FTPFolderFacts *holder,
                  const std::optional<QString> &perm)
{
    ::checkCancelled(removal.meter);
    const std::optional<FTPClientError> refusal = removeIfLink(removal.site, removal.password, path);
    if (!refusal) {
        countFile(itemName(path), removal.meter);
        noteDeleted(removal);
        return;
    }
    const FTPFolderListing listing = removal.walk.enter(removal.site, removal.password, path);
    switch (stopAt(removal.walk, listing, holder, perm)) {
    case Stop::forbidden:
        stopAtForbidden(path);
    case Stop::elsewhere:
        stopAtElsewhere(*refusal);
    case Stop::none:
        break;
    }
    for (const FTPListItem &item : listing.items) {
        const QString child = childPath(path, item.name);
        if (!item.isDirectory || item.isLink) {
            deleteFile(removal, child, item.name);
        } else if (removal.walk.mayEnter(item)) {
            removeFolder(removal, child, &listing.folder, item.perm);
        } else if (const std::optional<FTPClientError> kept = removeIfLink(removal.site, removal.password, child)) {
            throw *kept; // another name of a folder in or above the tree, which the server keeps
        } else {
            countFile(item.name, removal.meter);
            noteDeleted(removal);
        }
    }
    try {
        quote(removal.site, removal.password, {command(QStringLiteral("RMD"), path)});
    } catch (const FTPClientError &e) {
        failRemoving(removal, path, e);
    }
}

// What `removeFolder` deletes of a folder where every DELE and RMD the facts allow succeeds: a
// folder entry it would stop at yields nothing of what it holds, and one leading elsewhere only
// itself, which DELE takes where the server lets it.
int countRemoval(FTPTreeWalk &walk, const FTPDirectoryLocation &site, const QString &password,
                 const QString &path, const FTPFolderFacts *holder, const std::optional<QString> &perm)
{
    const FTPFolderListing listing = walk.enter(site, password, path);
    switch (stopAt(walk, listing, holder, perm)) {
    case Stop::forbidden:
        return 0;
    case Stop::elsewhere:
        return 1;
    case Stop::none:
        break;
    }
    int files = 0;
    for (const FTPListItem &item : listing.items) {
        if (item.isDirectory && !item.isLink && walk.mayEnter(item))
            files += countRemoval(walk, site, password, childPath(path, item.name), &listing.folder, item.perm);
        else
            files += 1; // a file, or a link that DELE takes
    }
    return files;
}

} // namespace

void removeTree(const FTPDirectoryLocation &site, const QString &remotePath, bool isDirectory,
                const QString &password, TransferMeter *meter, int *deletedFiles)
{
    ::checkCancelled(meter);
    const QString path = FTPDirectoryLocation::normalizePath(remotePath);
    Removal removal{site, password, meter, deletedFiles, FTPTreeWalk(meter)};
    if (!isDirectory) {
        deleteFile(removal, path, Paths::lastComponent(path));
        return;
    }
    removeFolder(removal, path, nullptr, std::nullopt);
}

int removalCount(const FTPDirectoryLocation &site, const QString &remotePath, bool isDirectory,
                 const QString &password, const TransferMeter *meter)
{
    ::checkCancelled(meter);
    if (!isDirectory)
        return 1;
    FTPTreeWalk walk(meter);
    return countRemoval(walk, site, password, FTPDirectoryLocation::normalizePath(remotePath), nullptr, std::nullopt);
}

} // namespace FTPClient
