// Bookmark strings and their identities, as stored for jump bookmarks and pane pairs.
#include "Features/Navigation/Navigation.h"

#include "Models/Paths.h"

#include <QSet>
#include <QUuid>

namespace {
const QString ftpPrefix = QStringLiteral("qrn-ftp-jump:");
}

QString Navigation::normalizedBookmarkPath(const QString &path)
{
    QString p = Paths::standardized(path);
    while (p.size() >= 2 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

bool Navigation::isFTPJumpBookmark(const QString &bookmark)
{
    if (!bookmark.startsWith(ftpPrefix))
        return false;
    const QString rest = bookmark.mid(ftpPrefix.size());
    if (rest.size() < 38)
        return false;
    if (QUuid::fromString(QStringView(rest).left(36)).isNull())
        return false;
    return rest.at(36) == QLatin1Char(':');
}

QString Navigation::bookmarkIdentity(const QString &bookmark)
{
    if (isFTPJumpBookmark(bookmark))
        return bookmark;
    // Canonical decomposition only inside the identity: Linux names are opened byte for byte,
    // so the stored path itself keeps the spelling the file system uses.
    return normalizedBookmarkPath(bookmark).normalized(QString::NormalizationForm_D);
}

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
        const QString identity = bookmarkIdentity(p.left) + QLatin1Char('\n') + bookmarkIdentity(p.right);
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        kept.append({stored(p.left), stored(p.right)});
    }
    return kept;
}
