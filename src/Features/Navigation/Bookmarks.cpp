// Bookmark strings and their identities, and the stored list of jump bookmarks.
#include "Features/Navigation/Navigation.h"

#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Navigation/BookmarkText.h"
#include "Models/Paths.h"
#include "Platform/SettingsStore.h"
#include "Services/Listing/FileSystemPosix.h"
#include "State/AppState.h"

#include <QJsonArray>
#include <QSet>

namespace {
// Followed by the profile id, a colon and the path on the server.
const QString ftpPrefix = QStringLiteral("qrn-ftp-folder:");
// Earlier versions stored a path as libcurl walked it, from the folder the login lands in.
const QString ftpLoginPrefix = QStringLiteral("qrn-ftp-jump:");
// The text form of an id without braces: 32 hex digits and 4 hyphens.
constexpr int uuidLength = 36;
// Applied when a bookmark is added; loading the list doesn't shorten it.
constexpr int storedLimit = 50;
} // namespace

// Gives a folder path one form without trailing slashes. The length test keeps the root: "/data/"
// becomes "/data", but "/" stays as it is.
QString Navigation::normalizedBookmarkPath(const QString &path)
{
    QString p = Paths::standardized(path);
    while (p.size() >= 2 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// Takes a stored string apart into profile, path and the kind of start folder. None means the
// string isn't a well-formed FTP bookmark, and callers then treat it as a path on disk.
std::optional<FTPJumpTarget> Navigation::parseFTPJumpBookmark(const QString &bookmark)
{
    const bool fromLoginFolder = bookmark.startsWith(ftpLoginPrefix);
    if (!fromLoginFolder && !bookmark.startsWith(ftpPrefix))
        return std::nullopt;
    const QStringView rest = QStringView(bookmark).mid((fromLoginFolder ? ftpLoginPrefix : ftpPrefix).size());
    // At least 38 characters must follow the prefix: 36 of the id, the colon and one of the path.
    // The length is tested first because at() needs a valid position.
    if (rest.size() < uuidLength + 2 || rest.at(uuidLength) != QLatin1Char(':'))
        return std::nullopt;
    // Text of the right length that is no id parses to the null id, which is refused here.
    const QUuid id = QUuid::fromString(rest.left(uuidLength));
    if (id.isNull())
        return std::nullopt;
    return FTPJumpTarget{id, FTPDirectoryLocation::normalizePath(rest.mid(uuidLength + 1).toString()), fromLoginFolder};
}

// Builds the current form, never the older login form. The id in upper case and the normalized
// path give one folder one spelling, which matters because bookmarkIdentity compares FTP bookmarks
// exactly as written.
QString Navigation::ftpBookmarkString(const FTPDirectoryLocation &site)
{
    return ftpPrefix + site.profileID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char(':') +
           FTPDirectoryLocation::normalizePath(site.path);
}

// The key by which bookmarks count as the same, used for removing duplicates, deleting and finding
// the selected row. It is for comparing only: opening a folder by it could miss a name the disk
// spells in composed form.
QString Navigation::bookmarkIdentity(const QString &bookmark)
{
    if (isFTPJumpBookmark(bookmark))
        return bookmark;
    // Canonical decomposition only inside the identity: Linux names are opened byte for byte,
    // so the stored path itself keeps the spelling the file system uses.
    return normalizedBookmarkPath(bookmark).normalized(QString::NormalizationForm_D);
}

// Keeps the first of equal bookmarks and the order of the rest. As new bookmarks go to the front,
// the most recent one survives. "/data/" and "/data" end up as a single "/data".
QStringList Navigation::dedupeJumpBookmarks(const QStringList &bookmarks)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &b : bookmarks) {
        const QString identity = bookmarkIdentity(b);
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        kept << (isFTPJumpBookmark(b) ? b : normalizedBookmarkPath(b));
    }
    return kept;
}

QList<PanePair> Navigation::dedupePanePairs(const QList<PanePair> &pairs)
{
    const auto stored = [](const QString &side) { return isFTPJumpBookmark(side) ? side : normalizedBookmarkPath(side); };
    QList<PanePair> kept;
    QSet<QString> seen;
    for (const PanePair &p : pairs) {
        // The sides count in order, so a pair and the same pair with its sides swapped are two
        // entries.
        const QString identity = bookmarkIdentity(p.left) + QLatin1Char('\n') + bookmarkIdentity(p.right);
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        kept.append({stored(p.left), stored(p.right)});
    }
    return kept;
}

// ---------------------------------------------------------------- the stored list

void Navigation::rememberJumpBookmark(const QString &stored)
{
    const QString identity = bookmarkIdentity(stored);
    jumpBookmarks.modify([&](QStringList &list) {
        // Removing equal entries first turns a repeated bookmark into a move to the front, and its
        // new spelling replaces the old one.
        list.removeIf([&](const QString &b) { return bookmarkIdentity(b) == identity; });
        list.prepend(stored);
        // With 50 stored, the prepend makes 51 and the last one falls off.
        if (list.size() > storedLimit)
            list.resize(storedLimit);
    });
    persistJumpBookmarks();
    // The filter is cleared so that it can't hide the new row, which then gets the cursor.
    if (isJumpDialogOpen) {
        jumpFilterQuery = QString();
        jumpSelectedPath = stored;
    }
}

// Writes the whole list, so it has to follow each change to jumpBookmarks that should outlast the
// session.
void Navigation::persistJumpBookmarks()
{
    SettingsStore::shared().set(QStringLiteral("jumpBookmarks"), QJsonArray::fromStringList(jumpBookmarks));
}

void Navigation::removeBookmarksLike(const QString &bookmark)
{
    const QString identity = bookmarkIdentity(bookmark);
    jumpBookmarks.modify([&](QStringList &list) { list.removeIf([&](const QString &b) { return bookmarkIdentity(b) == identity; }); });
    persistJumpBookmarks();
}

// In tree mode the folder comes from the tree; when the tree names none, or in the normal view, it
// is the pane's own location.
QString Navigation::folderOfPane(PaneSide side) const
{
    const FolderTree &tree = state().folderTree();
    if (tree.isTreeMode(side))
        if (const auto folder = tree.treeFolderURL(side))
            return Paths::standardized(*folder);
    return state().location(side).url;
}

std::optional<QString> Navigation::currentBookmarkableDirectoryURL() const
{
    const auto side = state().focusedFilerSide();
    if (!side || !state().location(*side).isDirectory())
        return std::nullopt;
    return folderOfPane(*side);
}

// The silent counterpart of bookmarkCurrentDirectory, for either pane: inside an archive, or when
// the folder isn't there, it returns none and reports nothing.
std::optional<QString> Navigation::bookmarkString(PaneSide side) const
{
    const FilerLocation &here = state().location(side);
    if (here.isFTP())
        return ftpBookmarkString(here.ftpLocation);
    if (here.isZip())
        return std::nullopt;
    const QString folder = folderOfPane(side);
    if (!FileSystemPosix::isDirectory(folder))
        return std::nullopt;
    return normalizedBookmarkPath(folder);
}

// For an FTP bookmark only the profile is looked up, not the folder on the server, so true doesn't
// promise that the path can be opened.
bool Navigation::storedBookmarkExists(const QString &bookmark)
{
    if (const auto target = parseFTPJumpBookmark(bookmark)) {
        reloadFtpProfilesIfEmpty();
        const QList<FTPConnectionProfile> profiles = ftpProfiles();
        return std::any_of(profiles.begin(), profiles.end(), [&](const FTPConnectionProfile &p) { return p.id == target->profileID; });
    }
    return BookmarkText::existingSpelling(bookmark).has_value();
}

// Stores nothing itself: it checks the focused pane and opens a confirmation that carries the
// string to store and the text to show.
void Navigation::bookmarkCurrentDirectory()
{
    const auto side = state().focusedFilerSide();
    if (!side)
        return;
    const FilerLocation &here = state().location(*side);
    if (here.isFTP()) {
        beginFolderConfirm(PendingFolderAction::Kind::jumpBookmark, ftpBookmarkString(here.ftpLocation),
                           here.ftpLocation.displayPath());
        return;
    }
    // Archives are handled before currentBookmarkableDirectoryURL, which returns none for them and
    // would lead to the less exact "Not a folder".
    if (here.isZip()) {
        state().reportError(QStringLiteral("Cannot bookmark inside an archive"));
        return;
    }
    const auto folder = currentBookmarkableDirectoryURL();
    if (!folder || !FileSystemPosix::isDirectory(*folder)) {
        state().reportError(QStringLiteral("Not a folder"));
        return;
    }
    const QString stored = normalizedBookmarkPath(*folder);
    beginFolderConfirm(PendingFolderAction::Kind::jumpBookmark, stored, stored);
}

// ---------------------------------------------------------------- FTP profiles

QList<FTPConnectionProfile> Navigation::ftpProfiles() const
{
    return state().ftp().ftpProfiles;
}

// A list already in memory is kept. Without this step, profiles not loaded yet would make valid
// FTP bookmarks look as if their profile were gone.
void Navigation::reloadFtpProfilesIfEmpty()
{
    Ftp &ftp = state().ftp();
    if (ftp.ftpProfiles->isEmpty())
        ftp.ftpProfiles = ftp.loadFtpProfiles();
}
