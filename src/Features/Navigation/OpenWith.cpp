// Open-with: the applications that can open the file under the cursor, opened at once when
// there is one, else offered in the picker; an application itself is launched after a question.
#include "Features/Navigation/Navigation.h"

#include "Features/Archives/Archives.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Navigation/OpenWithSupport.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/DesktopApplications.h"
#include "Platform/JobRuntime.h"
#include "State/AppState.h"

namespace {
// What the lookup of a file's applications found.
struct Lookup {
    // When this is set, apps stays empty, so the result callback has to test it before it looks at
    // the list.
    bool isApplication = false;
    QList<OpenWithApp> apps;
};
} // namespace

// Tested twice for each request: before the lookup starts, and again when its result arrives. A
// lookup still under way is not covered here; presentOpenWith guards that with m_openWithLookup.
bool Navigation::openWithBusy() const
{
    const AppState &s = state();
    const FileOperations &ops = s.fileOperations();
    return ops.createItemKind->has_value() || ops.isRenamePromptOpen || s.archives().isZipNamePromptOpen ||
           ops.copyMovePathKind->has_value() || s.ftp().isFtpConnectPromptOpen || ops.pendingCopyMove->has_value() ||
           pendingAppLaunch->has_value() || s.isSortPickerOpen || isJumpDialogOpen || isPairDialogOpen ||
           isVolumePickerOpen || ops.isWildcardPromptOpen || isOpenWithPickerOpen;
}

void Navigation::beginOpenWith()
{
    AppState &s = state();
    const auto side = s.focusedFilerSide();
    if (!side)
        return;
    // An FTP folder or an archive is refused with a message, whereas a busy state further down
    // just ends the call in silence.
    if (s.location(*side).isFTP()) {
        s.reportError(s.localized(QStringLiteral("ftp.readonly")));
        return;
    }
    if (s.location(*side).isZip()) {
        s.reportError(QStringLiteral("Cannot open files inside an archive"));
        return;
    }
    if (openWithBusy())
        return;
    const auto entry = s.focusedSelectionEntry();
    if (!entry || entry->isParent) {
        s.reportError(QStringLiteral("No file to open"));
        return;
    }
    // The entry was read above while the searches were still open, so what gets opened is the row
    // the cursor was on at that moment.
    s.fileSearch().endFileSearch();
    if (s.isSearching)
        s.endSearch(true);
    QString url;
    // A path that cannot be resolved arrives as a UserError; its message is shown and no lookup
    // begins.
    try {
        url = s.resolveURLForExternalOpen(*entry);
    } catch (const UserError &error) {
        s.reportError(error.message());
        return;
    }
    presentOpenWith(url, entry->name);
}

// The pane checks of the other overload do not apply here, since the caller names the file itself;
// only the busy test is shared.
void Navigation::beginOpenWith(const QString &fileURL, const std::optional<QString> &displayName)
{
    if (openWithBusy())
        return;
    presentOpenWith(fileURL, displayName.value_or(Paths::lastComponent(fileURL)));
}

void Navigation::presentOpenWith(const QString &fileURL, const QString &displayName)
{
    // One lookup at a time: the desktop's database and the file's head are read off the main
    // thread, where a slow or dead mount strands only the lookup.
    if (m_openWithLookup)
        return;
    // Set before the job starts and cleared first thing in the callback, on failure too. If it
    // stayed set, each later request would be dropped by the test above.
    m_openWithLookup = fileURL;
    Jobs::run<Lookup>(
        this, JobLane::mayHang,
        [fileURL](const CancelToken &) {
            // An application needs no candidates, so the list is not looked up for it.
            if (DesktopApplications::isApplication(fileURL))
                return Lookup{true, {}};
            return Lookup{false, OpenWithSupport::applications(fileURL)};
        },
        [this, fileURL, displayName](const JobResult<Lookup> &result) {
            m_openWithLookup.reset();
            if (!result.ok()) {
                state().reportError(result.errorMessage());
                return;
            }
            // The window stayed usable during the lookup, so a prompt or picker may have opened
            // since the first test. The result is then dropped without a message.
            if (openWithBusy())
                return; // something else opened meanwhile
            const Lookup &found = result.value();
            // Open-with never opens an application with another one: it asks to launch it.
            if (found.isApplication) {
                beginAppLaunchConfirm(fileURL, Paths::lastComponent(fileURL));
                return;
            }
            if (found.apps.isEmpty()) {
                state().reportError(QStringLiteral("No application can open:\n") + VisibleText::line(displayName));
                return;
            }
            if (found.apps.size() == 1) {
                openFileWith(fileURL, found.apps.first().appURL);
                return;
            }
            // The file and the rows are in place before the open flag is raised, so whatever
            // reacts to the flag finds a complete picker.
            openWithFileURL = fileURL;
            openWithFileName = displayName;
            openWithApps = found.apps;
            openWithSelection = 0;
            isOpenWithPickerOpen = true;
        });
}

void Navigation::endOpenWithPicker()
{
    isOpenWithPickerOpen = false;
    openWithApps = {};
    openWithSelection = 0;
    openWithFileURL = std::nullopt;
    openWithFileName = QString();
}

void Navigation::moveOpenWithSelection(int delta)
{
    const int count = int(openWithApps->size());
    if (!isOpenWithPickerOpen || count == 0)
        return;
    // Wraps at both ends. The inner remainder can be negative in C++, hence the added count: with
    // 3 rows, going up from row 0 gives -1, then 2; going down from row 2 gives 3, then 0.
    openWithSelection = ((openWithSelection + delta) % count + count) % count;
}

// Without an index the row under the picker's cursor is taken. A row outside the list is ignored
// and leaves the picker open.
void Navigation::confirmOpenWith(std::optional<int> index)
{
    if (!isOpenWithPickerOpen || !openWithFileURL->has_value())
        return;
    const int row = index.value_or(openWithSelection);
    if (row < 0 || row >= openWithApps->size())
        return;
    // Both paths are copied out first, because closing the picker empties the list and the file
    // they come from.
    const QString app = openWithApps->at(row).appURL;
    const QString file = *openWithFileURL.get();
    endOpenWithPicker();
    openFileWith(file, app);
}

void Navigation::openFileWith(const QString &fileURL, const QString &appPath)
{
    Jobs::run<std::optional<QString>>(
        this, JobLane::mayHang,
        [fileURL, appPath](const CancelToken &) {
            // Remembered first: a failure to open does not undo the choice.
            OpenWithSupport::rememberChoice(appPath, fileURL);
            return DesktopApplications::openFile(appPath, fileURL);
        },
        [this](const JobResult<std::optional<QString>> &result) {
            // Two failures are told apart: the job itself did not finish properly, or it finished
            // and returned the message of a failed open. An empty optional means the file was
            // handed over.
            if (!result.ok())
                state().reportError(result.errorMessage());
            else if (result.value())
                state().reportError(*result.value());
        });
}
