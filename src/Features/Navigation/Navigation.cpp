#include "Features/Navigation/Navigation.h"

#include "Models/AppState.h"
#include "Models/DosDialogChoices.h"
#include "Models/KeyRoute.h"
#include "Models/Paths.h"
#include "Platform/SettingsStore.h"
#include "Services/FileSystemPosix.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
SettingsStore &store() { return SettingsStore::shared(); }
} // namespace

Navigation::Navigation(AppState &state)
    : Feature(state), m_startupDirectory(resolvedStartupDirectory())
{
}

void Navigation::loadSettings()
{
    if (const auto stored = store().array(QStringLiteral("jumpBookmarks"))) {
        QStringList list;
        bool allStrings = true;
        for (const QJsonValue &v : *stored) {
            if (!v.isString()) {
                allStrings = false;
                break;
            }
            list << v.toString();
        }
        if (allStrings) {
            m_jumpBookmarks = dedupeJumpBookmarks(list);
            if (m_jumpBookmarks != list)
                store().set(QStringLiteral("jumpBookmarks"), QJsonArray::fromStringList(m_jumpBookmarks));
        }
    }

    if (const auto stored = store().array(QStringLiteral("panePairs"))) {
        QList<PanePair> pairs;
        bool wellFormed = true;
        for (const QJsonValue &v : *stored) {
            if (!v.isObject()) {
                wellFormed = false;
                break;
            }
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it)
                wellFormed = wellFormed && it.value().isString();
            if (o.contains(QLatin1String("left")) && o.contains(QLatin1String("right")))
                pairs.append({o.value(QLatin1String("left")).toString(), o.value(QLatin1String("right")).toString()});
        }
        if (wellFormed)
            m_panePairs = dedupePanePairs(pairs);
    }
}

QString Navigation::resolvedStartupDirectory()
{
    const QString stored = store().string(QStringLiteral("startupDirectory")).value_or(QString());
    if (!stored.isEmpty()) {
        const QString path = Paths::standardized(stored);
        if (FileSystemPosix::isDirectory(path))
            return path;
    }
    return Paths::standardized(Paths::homeFolder());
}

// ---------------------------------------------------------------- pickers and dialogs

void Navigation::beginVolumePicker() {}

void Navigation::endVolumePicker()
{
    if (isVolumePickerOpen)
        isVolumePickerOpen = false;
}

void Navigation::moveVolumePickerSelection(int) {}
void Navigation::confirmVolumePicker(std::optional<int>) {}
void Navigation::unmountVolumePickerSelection() {}
void Navigation::beginOpenWith() {}

void Navigation::endOpenWithPicker()
{
    if (isOpenWithPickerOpen)
        isOpenWithPickerOpen = false;
}

void Navigation::moveOpenWithSelection(int) {}
void Navigation::confirmOpenWith(std::optional<int>) {}
void Navigation::beginJumpDialog() {}

void Navigation::endJumpDialog()
{
    if (isJumpDialogOpen)
        isJumpDialogOpen = false;
    focusJumpFilter();
}

void Navigation::focusJumpFilter()
{
    if (jumpSelectedPath->has_value())
        jumpSelectedPath = std::nullopt;
}

void Navigation::moveJumpSelection(int) {}
void Navigation::confirmJumpSelection() {}
void Navigation::jumpByDigit(int) {}
void Navigation::deleteJumpSelection() {}
void Navigation::setStartupDirectoryFromJump() {}
void Navigation::beginPairDialog() {}

void Navigation::endPairDialog()
{
    if (isPairDialogOpen)
        isPairDialogOpen = false;
    focusPairFilter();
}

void Navigation::focusPairFilter()
{
    if (pairSelectedIdentity->has_value())
        pairSelectedIdentity = std::nullopt;
}

void Navigation::movePairSelection(int) {}
void Navigation::confirmPairSelection() {}
void Navigation::pairByDigit(int) {}
void Navigation::deletePairSelection() {}
void Navigation::bookmarkCurrentDirectory() {}
void Navigation::bookmarkCurrentPanePair() {}
void Navigation::goStartupDirectory() {}
void Navigation::setStartupDirectoryFromCurrent() {}

void Navigation::goVolumeRoot()
{
    state().goAbsoluteDirectory(QStringLiteral("/"));
}

void Navigation::beginAppLaunchConfirm(const QString &, const QString &) {}
void Navigation::beginOpenWith(const QString &, const std::optional<QString> &) {}
void Navigation::confirmPendingFolderAction() {}
void Navigation::confirmAppLaunch() {}
void Navigation::cancelAppLaunch() {}

// ---------------------------------------------------------------- overlays and keys

bool Navigation::isOverlayOpen(OverlaySlot slot) const
{
    switch (slot) {
    case OverlaySlot::volumePicker: return isVolumePickerOpen;
    case OverlaySlot::openWithPicker: return isOpenWithPickerOpen;
    case OverlaySlot::jumpDialog: return isJumpDialogOpen;
    case OverlaySlot::pairDialog: return isPairDialogOpen;
    default: return false;
    }
}

void Navigation::dismissOverlay(OverlaySlot slot)
{
    switch (slot) {
    case OverlaySlot::volumePicker: endVolumePicker(); break;
    case OverlaySlot::openWithPicker: endOpenWithPicker(); break;
    case OverlaySlot::jumpDialog: endJumpDialog(); break;
    case OverlaySlot::pairDialog: endPairDialog(); break;
    default: break;
    }
}

bool Navigation::handlePickerKey(OverlaySlot slot, const KeyRoute &key)
{
    switch (slot) {
    case OverlaySlot::volumePicker:
        if (key.code == KeyCode::escape)
            endVolumePicker();
        else if (key.isVerticalArrow())
            moveVolumePickerSelection(key.arrowDelta());
        else if (key.isConfirm())
            confirmVolumePicker(std::nullopt);
        else if (key.is("u"))
            unmountVolumePickerSelection();
        return true;
    case OverlaySlot::openWithPicker:
        if (key.code == KeyCode::escape)
            endOpenWithPicker();
        else if (key.isVerticalArrow())
            moveOpenWithSelection(key.arrowDelta());
        else if (key.isConfirm())
            confirmOpenWith(std::nullopt);
        return true;
    case OverlaySlot::jumpDialog: return handleListDialogKey(key, true);
    case OverlaySlot::pairDialog: return handleListDialogKey(key, false);
    default: return false;
    }
}

bool Navigation::handleListDialogKey(const KeyRoute &key, bool jump)
{
    if (state().isIMEComposing())
        return false;
    const bool rowSelected = jump ? jumpSelectedPath->has_value() : pairSelectedIdentity->has_value();
    if (key.code == KeyCode::escape) {
        jump ? endJumpDialog() : endPairDialog();
        return true;
    }
    if (key.code == KeyCode::home) {
        jump ? focusJumpFilter() : focusPairFilter();
        return true;
    }
    if (key.isVerticalArrow()) {
        jump ? moveJumpSelection(key.arrowDelta()) : movePairSelection(key.arrowDelta());
        return true;
    }
    if (key.isConfirm()) {
        jump ? confirmJumpSelection() : confirmPairSelection();
        return true;
    }
    // Tested before the filter field sees the key: 1 to 9 are never typed into it.
    const QString ignoring = key.event.charactersIgnoringModifiers.value_or(QString());
    if (ignoring.size() == 1 && ignoring[0] >= QLatin1Char('1') && ignoring[0] <= QLatin1Char('9')) {
        const int digit = ignoring[0].digitValue();
        jump ? jumpByDigit(digit) : pairByDigit(digit);
        return true;
    }
    if (key.isDelete() && rowSelected) {
        jump ? deleteJumpSelection() : deletePairSelection();
        return true;
    }
    if (jump && key.is("s") && rowSelected) {
        setStartupDirectoryFromJump();
        return true;
    }
    if (key.event.text == QLatin1String("+") || ignoring == QLatin1String("+")) {
        jump ? bookmarkCurrentDirectory() : bookmarkCurrentPanePair();
        return true;
    }
    return rowSelected; // without a selected row the key goes to the filter field
}

// ---------------------------------------------------------------- questions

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
    return DosDialog{title, state().localized(key) + QLatin1Char('\n') + action->displayPath,
                     DosDialogChoices::okCancel(), state().localized(QStringLiteral("hint.select"))};
}

std::optional<DosDialog> Navigation::appLaunchQuestion() const
{
    const auto &launch = pendingAppLaunch.get();
    if (!launch)
        return std::nullopt;
    if (launch->stage == PendingAppLaunch::Stage::confirm)
        return DosDialog{QStringLiteral("LAUNCH"),
                         state().localized(QStringLiteral("launch.ask")) + QLatin1Char('\n') + launch->name,
                         DosDialogChoices::okCancel(), state().localized(QStringLiteral("hint.select"))};
    return DosDialog{QStringLiteral("LAUNCH"),
                     state().localized(QStringLiteral("launch.starting")) + QLatin1Char('\n') + launch->name, {},
                     state().localized(QStringLiteral("launch.wait"))};
}
