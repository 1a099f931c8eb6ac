// The startup folder, and the one confirmation that adds a bookmark, sets the startup folder or
// remembers a pane pair.
#include "Features/Navigation/Navigation.h"

#include "Models/DosDialogChoices.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/SettingsStore.h"
#include "Services/Listing/FileSystemPosix.h"
#include "State/AppState.h"

namespace {
// resolvedStartupDirectory reads this key and applyStartupDirectory writes it; a changed name
// would orphan a choice that is already saved.
const QString startupKey = QStringLiteral("startupDirectory");
}

// Falls back to the home folder when nothing is stored, the stored text is empty, or the path is
// not a directory at the moment. The setting itself is left alone, so a folder on a drive that is
// absent now is used again once a later call finds it.
QString Navigation::resolvedStartupDirectory()
{
    const QString stored = SettingsStore::shared().string(startupKey).value_or(QString());
    if (!stored.isEmpty()) {
        const QString path = Paths::standardized(stored);
        if (FileSystemPosix::isDirectory(path))
            return path;
    }
    return Paths::standardized(Paths::homeFolder());
}

// Both sides go through bookmarkIdentity because applyStartupDirectory keeps the standardized path
// in m_startupDirectory, not the normalized bookmark form it saves.
bool Navigation::isStartupDirectoryPath(const QString &bookmark) const
{
    return bookmarkIdentity(bookmark) == bookmarkIdentity(m_startupDirectory);
}

void Navigation::goStartupDirectory()
{
    state().goAbsoluteDirectory(m_startupDirectory);
}

void Navigation::setStartupDirectoryFromCurrent()
{
    const auto side = state().focusedFilerSide();
    if (!side)
        return;
    const FilerLocation &here = state().location(*side);
    if (here.isZip()) {
        state().reportError(QStringLiteral("Cannot set startup inside an archive"));
        return;
    }
    if (here.isFTP()) {
        state().reportError(state().localized(QStringLiteral("ftp.readonly")));
        return;
    }
    const QString folder = Paths::standardized(folderOfPane(*side));
    if (!FileSystemPosix::isDirectory(folder)) {
        state().reportError(QStringLiteral("Not a folder"));
        return;
    }
    // Nothing is saved yet: confirmPendingFolderAction hands the normalized form to
    // applyStartupDirectory, while the standardized path serves as the text of the question.
    beginFolderConfirm(PendingFolderAction::Kind::startupDirectory, normalizedBookmarkPath(folder), folder);
}

// Checks the folder again although setStartupDirectoryFromCurrent did, since it can vanish while
// the question is open. On failure both the setting and m_startupDirectory keep their old values.
void Navigation::applyStartupDirectory(const QString &path)
{
    const QString folder = Paths::standardized(path);
    if (!FileSystemPosix::isDirectory(folder)) {
        state().reportError(QStringLiteral("Folder not found:\n") + VisibleText::line(folder));
        return;
    }
    SettingsStore::shared().set(startupKey, normalizedBookmarkPath(folder));
    m_startupDirectory = folder;
    markChanged();
}

void Navigation::beginFolderConfirm(PendingFolderAction::Kind kind, const QString &stored, const QString &displayPath)
{
    // A request made while another dialog is up is dropped: one question at a time.
    if (state().hasActiveDosDialog())
        return;
    pendingFolderAction = PendingFolderAction{kind, stored, displayPath, QString()};
    // Starts the question on its first choice instead of an index left by an earlier dialog.
    state().dosDialogActionIndex = 0;
}

void Navigation::confirmPendingFolderAction()
{
    // A copy, not a reference: clearing pendingFolderAction below would otherwise empty the action
    // before the switch reads it.
    const auto action = pendingFolderAction.get();
    if (!action)
        return;
    pendingFolderAction = std::nullopt;
    switch (action->kind) {
    case PendingFolderAction::Kind::jumpBookmark: rememberJumpBookmark(action->stored); break;
    case PendingFolderAction::Kind::startupDirectory: applyStartupDirectory(action->stored); break;
    case PendingFolderAction::Kind::panePair: rememberPanePair(action->stored, action->storedRight); break;
    }
}

// Built from the pending action on each call, so there is no question left to show once
// pendingFolderAction is cleared.
std::optional<DosDialog> Navigation::folderActionQuestion() const
{
    const auto &action = pendingFolderAction.get();
    if (!action)
        return std::nullopt;
    QString title, key;
    switch (action->kind) {
    case PendingFolderAction::Kind::jumpBookmark:
        title = QStringLiteral("JUMP");
        key = QStringLiteral("bookmark.ask");
        break;
    case PendingFolderAction::Kind::startupDirectory:
        title = QStringLiteral("STARTUP");
        key = QStringLiteral("startup.ask");
        break;
    case PendingFolderAction::Kind::panePair:
        title = QStringLiteral("PAIR");
        key = QStringLiteral("pair.ask");
        break;
    }
    return DosDialog{title, state().localized(key) + QLatin1Char('\n') + VisibleText::lines(action->displayPath),
                     DosDialogChoices::okCancel(), state().localized(QStringLiteral("hint.select"))};
}
