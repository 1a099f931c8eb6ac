// Construction, change notification and the stored settings.
#include "State/AppState.h"
#include "Services/Transfer/UnfinishedItem.h"

#include "State/AppState/AllFeatures.h"

#include "Platform/JobRuntime.h"
#include "Platform/SettingsStore.h"
#include "State/AppState/VolumeSpaceCache.h"
#include "State/PaneReadings.h"

#include <QMetaObject>

namespace {
SettingsStore &store() { return SettingsStore::shared(); }
} // namespace

// The features receive *this while the state is still being built, so their constructors may keep
// the reference but must not call readings(): m_readings is still null until the body runs.
AppState::AppState(QObject *parent)
    : QObject(parent),
      m_panes{std::make_unique<Pane>(this), std::make_unique<Pane>(this)},
      m_volumeSpace(std::make_unique<VolumeSpaceCache>()),
      m_fileOperations(std::make_unique<FileOperations>(*this)),
      m_viewer(std::make_unique<Viewer>(*this)),
      m_editor(std::make_unique<Editor>(*this)),
      m_gallery(std::make_unique<Gallery>(*this)),
      m_archives(std::make_unique<Archives>(*this)),
      m_ftp(std::make_unique<Ftp>(*this)),
      m_navigation(std::make_unique<Navigation>(*this)),
      m_fileSearch(std::make_unique<FileSearch>(*this)),
      m_folderTree(std::make_unique<FolderTree>(*this))
{
    // Created in the body but declared before the features, so on destruction it outlives them.
    m_readings = std::make_unique<PaneReadings>(*this);
    // Set directly instead of through setColorTheme(), which would write the value just loaded
    // back to the store and ask the window for a rebuild.
    m_colorTheme = ColorThemes::loadStored();
    DOSTheme::setCurrentTheme(m_colorTheme);

    for (PaneSide side : {PaneSide::left, PaneSide::right})
        pane(side).location = FilerLocation::directory(m_navigation->startupDirectory());
    loadSettings();
    // A settings file that could not be read was kept aside; the user hears of it once.
    if (const auto problem = SettingsStore::shared().takeStartupProblem())
        reportError(*problem);
    // A later write may fail on any thread (the access records are written in the background).
    const QPointer<QObject> guard(this);
    // The handler goes through Jobs::post because reportError() writes published fields, which
    // belong to the main thread.
    SettingsStore::shared().setWriteFailureHandler(
        [this, guard](const QString &message) { Jobs::post(guard, [this, message] { reportError(message); }); });
    // anyChanged() is already coalesced, so a burst of writes in one turn costs a single call of
    // followViewedFile().
    connect(this, &AppState::anyChanged, this, &AppState::followViewedFile);
}

AppState::~AppState()
{
    // The handler captures this, so it is taken out before any member goes.
    SettingsStore::shared().setWriteFailureHandler({});
    // A transfer stops with the state, as with Esc: its job, which polls the meter, then ends
    // within the wait of m_endOfJobs.
    if (m_transferMeter)
        m_transferMeter->cancel();
}

// A change of the core counts for both signals, while a feature calls markAnyChanged() alone;
// hence the two separate pending flags.
void AppState::markChanged()
{
    markAnyChanged();
    // With three writes in one turn, the first queues the signal and the other two return here.
    if (m_changePending)
        return;
    m_changePending = true;
    QMetaObject::invokeMethod(this, &AppState::emitChanged, Qt::QueuedConnection);
}

void AppState::emitChanged()
{
    // Cleared before the signal goes out: a slot that writes a field then queues another turn.
    // Cleared afterwards, that write would find the flag still set and never be announced.
    m_changePending = false;
    emit changed();
}

void AppState::markAnyChanged()
{
    if (m_anyChangePending)
        return;
    m_anyChangePending = true;
    QMetaObject::invokeMethod(this, &AppState::emitAnyChanged, Qt::QueuedConnection);
}

void AppState::emitAnyChanged()
{
    m_anyChangePending = false;
    emit anyChanged();
}

// Missing or unknown values fall back to defaults. Most fields are assigned directly, so loading
// them does not write them back to the store.
void AppState::loadSettings()
{
    const auto leftRaw = store().string(QStringLiteral("filerSortMode.left"));
    if (auto mode = leftRaw ? FilerSortModes::fromRaw(*leftRaw) : std::nullopt) {
        pane(PaneSide::left).sortMode = *mode;
    } else {
        // Reached when the left pane's own key is missing or unreadable as a mode. With
        // "filerSortMode" set to "size" and no per-pane keys, the left pane sorts by size and the
        // right one by name, since only the left consults this key.
        const QString legacy = store().string(QStringLiteral("filerSortMode")).value_or(QString());
        pane(PaneSide::left).sortMode = legacy == QLatin1String("timestamp") ? FilerSortMode::timestamp
                                        : legacy == QLatin1String("size")    ? FilerSortMode::size
                                                                             : FilerSortMode::name;
    }
    const auto rightRaw = store().string(QStringLiteral("filerSortMode.right"));
    pane(PaneSide::right).sortMode =
        (rightRaw ? FilerSortModes::fromRaw(*rightRaw) : std::nullopt).value_or(FilerSortMode::name);

    m_alwaysPreviewMode = store().boolean(QStringLiteral("alwaysPreviewMode")).value_or(false);
    m_navigation->loadSettings();

    m_showHiddenFiles = store().boolean(QStringLiteral("showHiddenFiles")).value_or(false);
    m_showLocalizedNames = store().boolean(QStringLiteral("showLocalizedNames")).value_or(true);
    // Linux file browsers have no global "show all extensions" switch: every name is shown whole.
    m_showAllFileExtensions = store().boolean(QStringLiteral("showAllFileExtensions")).value_or(false);

    const double storedSize = store().number(QStringLiteral("uiFontSize")).value_or(0);
    // A missing size reads as 0 and gives 13, as does a size that is not among the choices.
    m_uiFontSize = (storedSize > 0 && DOSTheme::fontSizeChoices().contains(storedSize)) ? storedSize : 13;
    DOSTheme::setCurrentFontSize(m_uiFontSize);

    const auto language = store().string(QStringLiteral("appLanguage"));
    // The setter also stores the value, so an unknown language in the settings is replaced by that
    // of AppLanguage::system.
    setAppLanguage((language ? AppLanguages::fromRaw(*language) : std::nullopt).value_or(AppLanguage::system));
}

// ---------------------------------------------------------------- settings setters

void AppState::storeFlag(bool &field, const QString &key, bool on)
{
    // There is no comparison with the old value: setting the same flag again still writes and
    // signals. Listings are not touched here; the toggle methods see to that.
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

// Accepts the size unchecked, but loadSettings() keeps only those in DOSTheme::fontSizeChoices();
// another size would fall back to 13 at the next start.
void AppState::setUiFontSize(double size)
{
    m_uiFontSize = size;
    DOSTheme::setCurrentFontSize(size);
    store().set(QStringLiteral("uiFontSize"), size);
    markChanged();
}

void AppState::setColorTheme(ColorTheme theme)
{
    // The theme must be current before the two requests at the end, which are emitted at once and
    // not on the next turn like changed().
    DOSTheme::setCurrentTheme(theme);
    m_colorTheme = theme;
    store().set(QStringLiteral("colorTheme"), ColorThemes::rawValue(theme));
    markChanged();
    applyColorThemeChrome();
    refreshHostingRootForLanguage();
}

void AppState::setAppLanguage(AppLanguage language)
{
    // Assigned before the rebuild request, because localized() reads this field when views fetch
    // their texts again.
    m_appLanguage = language;
    store().set(QStringLiteral("appLanguage"), AppLanguages::rawValue(language));
    markChanged();
    refreshHostingRootForLanguage();
}

// Only records the mode; the rows are not sorted here. The key has to match the ones
// loadSettings() reads for each side.
void AppState::setSortMode(FilerSortMode mode, PaneSide side)
{
    pane(side).sortMode = mode;
    store().set(QStringLiteral("filerSortMode.") + rawValue(side), FilerSortModes::rawValue(mode));
}

void AppState::toggleShowHiddenFiles()
{
    // The flag changes first so that the listings started next already use it.
    setShowHiddenFiles(!m_showHiddenFiles);
    refreshAllFilers(false);
    m_folderTree->refreshTreeSessions();
}

void AppState::toggleShowLocalizedNames()
{
    setShowLocalizedNames(!m_showLocalizedNames);
    refreshAllFilers(false);
    m_folderTree->refreshTreeSessions();
}

void AppState::toggleShowAllFileExtensions()
{
    setShowAllFileExtensions(!m_showAllFileExtensions);
    // The rows already held are sorted again, without the new listing the two toggles above ask
    // for.
    resortPane(PaneSide::left);
    resortPane(PaneSide::right);
    m_fileSearch->resortResults();
    m_folderTree->refreshTreeSessions();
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
    errorMessage = message;
    // The box starts on its first button; an index left from an earlier dialog could point at
    // another one.
    dosDialogActionIndex = 0;
}

void AppState::reportNote(const QString &message)
{
    noteMessage = message;
    dosDialogActionIndex = 0;
}

// The unrecorded line counts as a note, so it opens the box even when the caller passed no notes
// and no failure. Notes "a" and "b" with failure "c" become one error of three lines, "c" last.
void AppState::reportNotes(QStringList notes, const std::optional<QString> &failure)
{
    // Said once, with whatever the write that went unrecorded reports first.
    if (const QString unrecorded = UnfinishedItem::unrecordedLine(); !unrecorded.isEmpty())
        notes.prepend(unrecorded);
    if (failure)
        reportError((notes << *failure).join(QLatin1Char('\n')));
    else if (!notes.isEmpty())
        reportNote(notes.join(QLatin1Char('\n')));
}
