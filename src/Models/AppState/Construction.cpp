// Construction, change notification and the stored settings.
#include "Models/AppState.h"

#include "Models/DirectoryWatcher.h"
#include "Models/Paths.h"
#include "Models/AppState/VolumeSpaceCache.h"
#include "Platform/SettingsStore.h"
#include "Services/PackageSizeFill.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaObject>

namespace {
// Runs the part of AppState that restores settings, writes them back and tells listeners about
// changes. The constructor applies the stored theme, points both panes at the startup directory
// and then loads the remaining settings. Most setters follow one path: update the field, write the
// key to the shared SettingsStore, then call markChanged, which folds a burst of calls into one
// queued changed() signal. Theme and language changes also emit their own signals at once. The
// toggles set their flag first and then refresh or re-sort the panes and tree sessions that depend
// on it.
SettingsStore &store() { return SettingsStore::shared(); }
} // namespace

AppState::AppState(QObject *parent)
    : QObject(parent),
      m_leftWatcher(std::make_unique<DirectoryWatcher>()),
      m_rightWatcher(std::make_unique<DirectoryWatcher>()),
      m_leftPackageFill(std::make_shared<PackageSizeFill>()),
      m_rightPackageFill(std::make_shared<PackageSizeFill>()),
      m_volumeSpace(std::make_unique<VolumeSpaceCache>())
{
    // The theme is applied directly instead of through setColorTheme, so loading it neither writes
    // the setting back nor emits a signal.
    m_colorTheme = ColorThemes::loadStored();
    DOSTheme::setCurrentTheme(m_colorTheme);

    // Resolved once and used for both panes, so left and right start in the same directory.
    m_startupDirectory = resolvedStartupDirectory();
    leftLocation = FilerLocation::directory(m_startupDirectory);
    rightLocation = FilerLocation::directory(m_startupDirectory);
    loadSettings();
}

// Defined here, where the watcher and cache headers are included, so the unique_ptr members see
// complete types when they are destroyed.
AppState::~AppState() = default;

void AppState::markChanged()
{
    // A notification is already queued and will cover this change too: three setters called in a
    // row lead to one changed().
    if (m_changePending)
        return;
    m_changePending = true;
    // Queued delivery lets the calling code finish all its updates before listeners read the
    // state. It needs a running event loop.
    QMetaObject::invokeMethod(this, &AppState::emitChanged, Qt::QueuedConnection);
}

void AppState::emitChanged()
{
    // Cleared before the signal goes out, so a slot that changes state again can queue another
    // notification instead of being swallowed by the pending one.
    m_changePending = false;
    emit changed();
}

// Each key falls back on its own, so one missing or malformed value does not affect the others.
// Fields are mostly assigned directly, which avoids storing and announcing values that were just
// read.
void AppState::loadSettings()
{
    const auto leftRaw = store().string(QStringLiteral("filerSortMode.left"));
    if (auto mode = leftRaw ? FilerSortModes::fromRaw(*leftRaw) : std::nullopt) {
        leftSortMode = *mode;
    } else {
        // Without a usable value for the left pane, the older key shared by both panes is
        // consulted. A value other than "timestamp" or "size", or none at all, gives sorting by
        // name.
        const QString legacy = store().string(QStringLiteral("filerSortMode")).value_or(QString());
        leftSortMode = legacy == QLatin1String("timestamp") ? FilerSortMode::timestamp
                       : legacy == QLatin1String("size")    ? FilerSortMode::size
                                                            : FilerSortMode::name;
    }
    // The right pane does not consult the shared key: if only "filerSortMode" = "size" is stored,
    // the left pane sorts by size and the right by name.
    const auto rightRaw = store().string(QStringLiteral("filerSortMode.right"));
    rightSortMode = (rightRaw ? FilerSortModes::fromRaw(*rightRaw) : std::nullopt).value_or(FilerSortMode::name);

    m_alwaysPreviewMode = store().boolean(QStringLiteral("alwaysPreviewMode")).value_or(false);

    if (const auto stored = store().array(QStringLiteral("jumpBookmarks"))) {
        QStringList list;
        bool allStrings = true;
        for (const QJsonValue &v : *stored) {
            // One element that is not a string rejects the whole list; the bookmarks then keep
            // their current value and the stored array is left as it is.
            if (!v.isString()) {
                allStrings = false;
                break;
            }
            list << v.toString();
        }
        if (allStrings) {
            m_jumpBookmarks = dedupeJumpBookmarks(list);
            // Written back only when removing duplicates altered the list, so an ordinary start
            // does not touch the store.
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
            // Values under every key are checked, not just "left" and "right", so a single
            // non-string value rejects all pairs.
            for (auto it = o.begin(); it != o.end(); ++it)
                wellFormed = wellFormed && it.value().isString();
            // An object lacking one of the two sides is skipped without rejecting the rest.
            if (o.contains(QLatin1String("left")) && o.contains(QLatin1String("right")))
                pairs.append({o.value(QLatin1String("left")).toString(), o.value(QLatin1String("right")).toString()});
        }
        if (wellFormed)
            m_panePairs = dedupePanePairs(pairs);
    }

    m_showHiddenFiles = store().boolean(QStringLiteral("showHiddenFiles")).value_or(false);
    m_showLocalizedNames = store().boolean(QStringLiteral("showLocalizedNames")).value_or(true);
    // Linux file browsers have no global "show all extensions" switch: every name is shown whole.
    m_showAllFileExtensions = store().boolean(QStringLiteral("showAllFileExtensions")).value_or(false);

    const double storedSize = store().number(QStringLiteral("uiFontSize")).value_or(0);
    // A missing size reads as 0 and becomes 13, as does a size that is not among the offered
    // choices.
    m_uiFontSize = (storedSize > 0 && DOSTheme::fontSizeChoices().contains(storedSize)) ? storedSize : 13;
    DOSTheme::setCurrentFontSize(m_uiFontSize);

    const auto language = store().string(QStringLiteral("appLanguage"));
    // This one goes through its setter, so loading writes the language back; a missing or unknown
    // value is stored as system.
    setAppLanguage((language ? AppLanguages::fromRaw(*language) : std::nullopt).value_or(AppLanguage::system));
}

// A stored path that is no longer a directory yields the home directory, but the setting itself is
// kept, so it takes effect again once the directory is back.
QString AppState::resolvedStartupDirectory()
{
    const QString stored = SettingsStore::shared().string(QStringLiteral("startupDirectory")).value_or(QString());
    if (!stored.isEmpty()) {
        const QString path = Paths::standardized(stored);
        if (QFileInfo(path).isDir())
            return path;
    }
    return Paths::standardized(QDir::homePath());
}

// ---------------------------------------------------------------- settings setters

void AppState::storeFlag(bool &field, const QString &key, bool on)
{
    // There is no test for an unchanged value: setting a flag to what it already holds still
    // writes the store and queues changed().
    field = on;
    store().set(key, on);
    markChanged();
}

void AppState::setShowHiddenFiles(bool on)
{
    storeFlag(m_showHiddenFiles, QStringLiteral("showHiddenFiles"), on);
}

void AppState::setShowLocalizedNames(bool on)
{
    storeFlag(m_showLocalizedNames, QStringLiteral("showLocalizedNames"), on);
}

void AppState::setShowAllFileExtensions(bool on)
{
    storeFlag(m_showAllFileExtensions, QStringLiteral("showAllFileExtensions"), on);
}

void AppState::setAlwaysPreviewMode(bool on)
{
    storeFlag(m_alwaysPreviewMode, QStringLiteral("alwaysPreviewMode"), on);
}

// The size is taken as given. One outside DOSTheme::fontSizeChoices() lasts only until the next
// load, which replaces it with 13.
void AppState::setUiFontSize(double size)
{
    m_uiFontSize = size;
    DOSTheme::setCurrentFontSize(size);
    store().set(QStringLiteral("uiFontSize"), size);
    markChanged();
}

void AppState::setColorTheme(ColorTheme theme)
{
    // DOSTheme is switched before the signals below, so directly connected slots already find the
    // new colours. The changed() queued here arrives after both of them.
    DOSTheme::setCurrentTheme(theme);
    m_colorTheme = theme;
    store().set(QStringLiteral("colorTheme"), ColorThemes::rawValue(theme));
    markChanged();
    applyColorThemeChrome();
    refreshHostingRootForLanguage();
}

void AppState::setAppLanguage(AppLanguage language)
{
    m_appLanguage = language;
    store().set(QStringLiteral("appLanguage"), AppLanguages::rawValue(language));
    markChanged();
    refreshHostingRootForLanguage();
}

// Records and stores the mode only; re-sorting the pane is left to the caller.
void AppState::setSortMode(FilerSortMode mode, PaneSide side)
{
    if (side == PaneSide::left) {
        leftSortMode = mode;
        store().set(QStringLiteral("filerSortMode.left"), FilerSortModes::rawValue(mode));
    } else {
        rightSortMode = mode;
        store().set(QStringLiteral("filerSortMode.right"), FilerSortModes::rawValue(mode));
    }
}

void AppState::toggleShowHiddenFiles()
{
    setShowHiddenFiles(!m_showHiddenFiles);
    refreshAllFilers(false);
    refreshTreeSessions();
}

void AppState::toggleShowLocalizedNames()
{
    setShowLocalizedNames(!m_showLocalizedNames);
    refreshAllFilers(false);
    refreshTreeSessions();
}

void AppState::toggleShowAllFileExtensions()
{
    setShowAllFileExtensions(!m_showAllFileExtensions);
    // Both panes are re-sorted here, where the other two toggles refresh them.
    resortPane(PaneSide::left);
    resortPane(PaneSide::right);
    // The file search keeps its own results; it re-sorts them when it is built.
    refreshTreeSessions();
}

void AppState::applyColorThemeChrome()
{
    emit colorThemeChromeRequested();
}

void AppState::refreshHostingRootForLanguage()
{
    emit rootRebuildRequested();
}

QString AppState::localized(const QString &key) const
{
    return AppLanguages::localized(key, m_appLanguage);
}

void AppState::reportError(const QString &message)
{
    // There is one message slot, so a newer error replaces an unanswered one. Focus returns to the
    // first button because the index is shared by all dialogs.
    errorMessage = message;
    dosDialogActionIndex = 0;
}
