// Tags: the marked entries the next command acts on.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"

#include "Models/Paths.h"
#include "Services/Listing/FileSystemPosix.h"

#include <algorithm>

namespace {

// Code-point order. QString compares UTF-16 units, which sorts a character beyond U+FFFF (a
// surrogate pair from 0xD800) before U+E000 to U+FFFF; moving the units from 0xD800 up into
// their code-point places fixes that.
bool codePointLess(const QString &a, const QString &b)
{
    const auto place = [](char16_t unit) { return unit < 0xD800 ? unit : unit >= 0xE000 ? unit - 0x800 : unit + 0x2000; };
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x != y)
            return place(x) < place(y);
    }
    return a.size() < b.size();
}

} // namespace

QString AppState::tagKey(const FileEntry &entry)
{
    if (entry.zipArchiveURL() && entry.zipEntryPath())
        return QStringLiteral("zip:") + *entry.zipArchiveURL() + QLatin1Char('!') + *entry.zipEntryPath();
    if (entry.url.startsWith(QLatin1Char('/')))
        return Paths::standardized(entry.url);
    return entry.id;
}

void AppState::setTags(const QSet<QString> &keys, PaneSide side)
{
    pane(side).tags = keys;
}

void AppState::toggleTagKey(const QString &key, PaneSide side)
{
    // In place: a copy of the set at every Space would cost as much as the tags are many.
    pane(side).tags.modify([&key](QSet<QString> &keys) {
        if (!keys.remove(key))
            keys.insert(key);
    });
}

void AppState::toggleTagAndMoveDown()
{
    const auto side = focusedFilerSide();
    if (!side)
        return;
    if (m_folderTree->isTreeMode(*side) && m_folderTree->treeSession(*side)) {
        m_folderTree->toggleTreeTagAndMoveDown(*side);
        return;
    }
    const auto row = selectionEntry(*side);
    if (!row)
        return;
    if (!row->isParent && !row->isDirectory)
        toggleTagKey(tagKey(*row), *side);
    // A keyboard move: the mouse selection ends, so the bar and every command agree on one row.
    setMouseSelection(*side, {});
    setSelection(selection(*side) + 1, *side, true);
    pane(*side).mouseAnchor = selection(*side);
}

void AppState::clearAllTags()
{
    const auto side = focusedFilerSide();
    if (side && !tags(*side).isEmpty())
        setTags({}, *side);
}

void AppState::removeTagKey(const QString &key)
{
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        if (!tags(side).contains(key))
            continue;
        QSet<QString> keys = tags(side);
        keys.remove(key);
        setTags(keys, side);
    }
}

void AppState::retargetTag(const QString &from, const QString &to)
{
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        if (!tags(side).contains(from))
            continue;
        QSet<QString> keys = tags(side);
        keys.remove(from);
        keys.insert(to);
        setTags(keys, side);
    }
}

QStringList AppState::taggedFileURLs(PaneSide side) const
{
    QStringList urls;
    for (const QString &key : tags(side)) {
        if (key.startsWith(QLatin1String("zip:")) || key.startsWith(QLatin1String("ftp:")))
            continue;
        const QString path = Paths::standardized(key);
        if (!FileSystemPosix::itemExists(path))
            continue;
        // A link counts as what it points to, as a file manager shows it.
        if (FileSystemPosix::isDirectory(path))
            continue;
        urls << path;
    }
    std::sort(urls.begin(), urls.end(), codePointLess);
    return urls;
}

bool AppState::canTagMouseSelection(const FileEntry &row, PaneSide side) const
{
    const QSet<QString> &selected = mouseSelection(side);
    if (row.isParent || selected.size() < 2 || !selected.contains(mouseSelectionKey(row)))
        return false;
    const QList<FileEntry> shown = displayedEntries(side);
    return std::any_of(shown.begin(), shown.end(), [&](const FileEntry &e) {
        return !e.isParent && !e.isDirectory && selected.contains(mouseSelectionKey(e));
    });
}

void AppState::tagFilerMouseSelection()
{
    const auto side = focusedFilerSide();
    if (!side)
        return;
    QSet<QString> keys = tags(*side);
    for (const FileEntry &e : filerContextTargets(*side))
        if (!e.isParent && !e.isDirectory)
            keys.insert(tagKey(e));
    setTags(keys, *side);
}
