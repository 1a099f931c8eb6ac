// Moves with a ZIP at one end, through the same queue as M, against the zip tools in the same run:
//   `zip-move SRC ZIP [window]`  every file of the folder SRC moved into a copy of ZIP, beside
//                                `zip -q -m` of the same names into another copy. With `window`
//                                the whole window runs (offscreen): Ctrl+A, M, Return as keys.
//   `zip-move-out ZIP N`         the first N file members of a copy of ZIP moved out into a
//                                folder, beside `unzip` of them followed by `zip -d` of them.
// Each round works on fresh copies made outside the timing; the moved sources go to a Trash in
// the scratch folder. Afterwards every member is read back and compared with its file.
#include "BenchMode.h"
#include "PaneWait.h"
#include "ToolTiming.h"

#include "Features/FileOperations/FileOperations.h"
#include "Models/Paths.h"
#include "Platform/KeyInput.h"
#include "Platform/SettingsStore.h"
#include "Services/Archives/ZipArchiveService.h"
#include "State/AppState.h"
#include "app/QuorinApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Times moves between a folder and a ZIP made through AppState, against zip and unzip doing the
// same work. Both runners rebuild their inputs in a temporary folder each round, time one side
// after the other and keep the smallest time of each. The move is started as a dialog that Return
// confirms, then untilBatchEnds runs the event loop until it is over. Copying and checking results
// stay outside the timers. The two registrations at the end put the runners into the mode table
// before main starts.
constexpr int rounds = 3;

// The scratch folder's own Trash, so that the runs fill no user's Trash.
void privateTrash(const QTemporaryDir &scratch)
{
    // The variable is process-wide, so this has to run before the first move. A user's Trash lies
    // in the Trash folder under XDG_DATA_HOME.
    qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toUtf8());
}

bool freshCopy(const QString &from, const QString &to)
{
    // cp merges into a folder that exists, so leftovers of the round before have to go first.
    QDir(to).removeRecursively();
    // The "/." makes cp copy the folder's contents, dotfiles included, instead of nesting the
    // folder itself inside the target.
    return QDir().mkpath(to) && ToolTiming::run(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("--"), from + QStringLiteral("/."), to});
}

bool freshFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return ToolTiming::run(QStringLiteral("cp"), {QStringLiteral("--"), from, to});
}

QStringList filesOf(const QString &folder)
{
    // Bare names, without subfolders. Hidden is needed for dotfiles: without it they would be
    // neither moved nor noticed when left behind.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// Runs the event loop until the batch has ended (its display may stay for its minimum time);
// false when it asks a question or fails.
bool untilBatchEnds(AppState &state)
{
    FileOperations &operations = state.fileOperations();
    // A transfer whose reveal is still pending counts as ended, so a minimum display time does not
    // enter the measurement.
    while (operations.pendingCopyMove->has_value() || (state.isTransferring() && !state.transferRevealPending())) {
        // Nobody is there to answer a conflict question, so waiting on would never end.
        if (operations.hasCopyMoveConflict())
            return false;
        // Sleeps until an event arrives instead of spinning; the conditions are looked at again
        // after each wake.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return !state.errorMessage->has_value();
}

// Every file of `folder` named in `names` is the member of that name in `archive`, byte for byte
// (read back by unzip into `into`).
bool sameAsMembers(const QString &archive, const QString &folder, const QStringList &names, const QString &into)
{
    // Starting empty keeps a file from an earlier round from standing in for a missing member, and
    // keeps unzip from asking about overwriting.
    QDir(into).removeRecursively();
    if (!QDir().mkpath(into) || !ToolTiming::run(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), into}))
        return false;
    // Only the given names are compared; members the archive held before are unpacked but not
    // looked at.
    for (const QString &name : names) {
        QFile a(Paths::appending(folder, name)), b(Paths::appending(into, name));
        // A member missing from the archive shows up here as a file that does not open.
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
            return false;
    }
    return true;
}

void report(QTextStream &out, const QString &tool, double toolSeconds, const QString &ours, double oursSeconds)
{
    out << QString::asprintf("%-20s %8.3f s\n", qPrintable(tool), toolSeconds);
    // The ratio is ours over the tool's: 0.5 s against 2.0 s prints 0.25, so below 1 means ours
    // was faster.
    out << QString::asprintf("%-20s %8.3f s  (%.2f x the tool's time)\n", qPrintable(ours), oursSeconds, oursSeconds / toolSeconds);
    out << "best of " << rounds << " rounds each, warm cache, " << ToolTiming::loadAverage() << "\n";
}

int failed(const QString &why)
{
    QTextStream(stderr) << why << "\n";
    // Status 1 means a run that failed; the runners return 2 for wrong arguments.
    return 1;
}

// One move of every file of `folder` into `archive` through the state, as M does: tagged (or, in
// the window, Ctrl+A), M, Return. Seconds, or negative on failure.
double moveInto(const QString &folder, const QStringList &names, const QString &archive, bool window)
{
    // Settings are replaced and filled before either owner of the state is built, so that one
    // round's settings do not reach the next.
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    SettingsStore::shared().set(QStringLiteral("startupDirectory"), folder);
    // Exactly one of these two is filled. It owns the state used below and is destroyed on every
    // return, the early ones included.
    std::unique_ptr<QuorinApp> app;
    std::unique_ptr<AppState> own;
    if (window) {
        app = std::make_unique<QuorinApp>();
        app->show();
    } else {
        own = std::make_unique<AppState>();
    }
    AppState &state = window ? app->state() : *own;
    state.applyLayoutMode(LayoutMode::dualFiler);
    state.navigate(FilerLocation::directory(folder), PaneSide::left);
    // The empty inner path stands for the top of the archive. The focused left side is the source,
    // the other side the target.
    state.navigate(FilerLocation::zip(archive, QString()), PaneSide::right);
    state.setFocusedSide(PaneSide::left);
    // Both listings must have arrived before the timer starts, or reading the folders would count
    // as moving.
    if (!PaneWait::listed(state, PaneSide::left) || !PaneWait::listed(state, PaneSide::right))
        return -1;
    QSet<QString> keys;
    for (const QString &name : names)
        keys << Paths::appending(folder, name);
    QElapsedTimer timer;
    timer.start();
    if (window) {
        // Ctrl+A carries the control character 0x01 as its text, as a real key press does.
        state.handleKeyEvent(KeyInput::fromQt(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01")));
        state.handleKeyEvent(KeyInput::fromQt(Qt::Key_M, Qt::NoModifier, QStringLiteral("m")));
        // Return is sent only once the MOVE dialog is up; otherwise it would go to whatever else
        // takes keys.
        if (!state.activeDosDialog() || state.activeDosDialog()->title != QLatin1String("MOVE"))
            return -1;
        state.handleKeyEvent(KeyInput::fromQt(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    } else {
        // Tagging lies inside the timed span here, matching Ctrl+A in the window.
        state.setTags(keys, PaneSide::left);
        state.fileOperations().beginCopyMove(CopyMoveKind::move);
        if (!state.activeDosDialog() || state.activeDosDialog()->title != QLatin1String("MOVE"))
            return -1;
        state.handleDosDialogKey(std::nullopt, KeyCode::returnKey, false);
    }
    if (!untilBatchEnds(state)) {
        QTextStream(stderr) << state.errorMessage->value_or(QStringLiteral("a question was asked")) << "\n";
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

int runZipMove(const QStringList &args)
{
    if (args.size() != 2 && !(args.size() == 3 && args[2] == QLatin1String("window")))
        return 2;
    const QString source = Paths::standardized(QDir(args[0]).absolutePath());
    const QString archive = Paths::standardized(QDir().absoluteFilePath(args[1]));
    const bool window = args.size() == 3;
    const QStringList names = filesOf(source);
    if (names.isEmpty())
        return failed(QStringLiteral("no files in ") + source);
    QTemporaryDir scratch;
    privateTrash(scratch);
    const QString ours = scratch.filePath(QStringLiteral("ours")), oursZip = scratch.filePath(QStringLiteral("ours.zip"));
    const QString theirs = scratch.filePath(QStringLiteral("theirs")), theirsZip = scratch.filePath(QStringLiteral("theirs.zip"));
    const int membersBefore = int(ZipArchiveService::loadMembers(archive).size());
    // Larger than any real time, so the first round's result always replaces it.
    double best = 1e300, zipBest = 1e300;
    for (int round = 0; round < rounds; ++round) {
        if (!freshCopy(source, ours) || !freshFile(archive, oursZip))
            return failed(QStringLiteral("cp failed"));
        const double seconds = moveInto(ours, names, oursZip, window);
        if (seconds < 0)
            return failed(QStringLiteral("the move did not end as it should"));
        best = std::min(best, seconds);
        // A move has to empty its source folder; a copy that left files there would otherwise pass
        // as a fast move.
        if (!filesOf(ours).isEmpty())
            return failed(QStringLiteral("sources were left behind"));
        // Compared with the untouched source, since the files in the working copy are gone by now.
        if (!sameAsMembers(oursZip, source, names, scratch.filePath(QStringLiteral("check"))))
            return failed(QStringLiteral("a member is not its file"));

        if (!freshCopy(source, theirs) || !freshFile(archive, theirsZip))
            return failed(QStringLiteral("cp failed"));
        QElapsedTimer timer;
        timer.start();
        // The names are relative, so zip runs inside the copied folder; its -m deletes the files
        // once they are archived.
        if (!ToolTiming::run(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-m"), theirsZip, QStringLiteral("--")} + names, theirs))
            return failed(QStringLiteral("zip -q -m failed"));
        zipBest = std::min(zipBest, double(timer.nsecsElapsed()) / 1e9);
    }
    QTextStream out(stdout);
    out << names.size() << " files of " << source << " into a copy of " << archive << " (" << membersBefore << " members)"
        << (window ? ", in the window" : "") << "\n";
    report(out, QStringLiteral("zip -q -m"), zipBest, window ? QStringLiteral("Ctrl+A, M (window)") : QStringLiteral("M"), best);
    return 0;
}

int runZipMoveOut(const QStringList &args)
{
    if (args.size() != 2)
        return 2;
    const QString archive = Paths::standardized(QDir().absoluteFilePath(args[0]));
    const int count = args[1].toInt();
    QStringList names;
    const QList<ZipArchiveService::ZipMember> members = ZipArchiveService::loadMembers(archive);
    // Takes files at the archive's top in listing order: "a.txt" counts, "sub/a.txt" and folder
    // entries do not.
    for (const ZipArchiveService::ZipMember &m : members)
        if (!m.isDirectory && !m.path.contains(QLatin1Char('/')) && names.size() < count)
            names << m.path;
    if (names.size() < count)
        return failed(QStringLiteral("the archive has fewer files at its top"));
    QTemporaryDir scratch;
    privateTrash(scratch);
    const QString oursZip = scratch.filePath(QStringLiteral("ours.zip")), ours = scratch.filePath(QStringLiteral("ours"));
    const QString theirsZip = scratch.filePath(QStringLiteral("theirs.zip")), theirs = scratch.filePath(QStringLiteral("theirs"));
    double best = 1e300, toolBest = 1e300;
    for (int round = 0; round < rounds; ++round) {
        // Cleared at the start of a round, not at its end, so the last round's files remain for
        // the comparison after the loop.
        QDir(ours).removeRecursively();
        if (!QDir().mkpath(ours) || !freshFile(archive, oursZip))
            return failed(QStringLiteral("cp failed"));
        SettingsStore::replaceShared(std::make_shared<SettingsStore>());
        {
            // The inner block destroys the state before the archive is read back and replaced.
            AppState state;
            state.applyLayoutMode(LayoutMode::dualFiler);
            state.navigate(FilerLocation::directory(ours), PaneSide::right);
            state.navigate(FilerLocation::zip(oursZip, QString()), PaneSide::left);
            state.setFocusedSide(PaneSide::left);
            if (!PaneWait::listed(state, PaneSide::left) || !PaneWait::listed(state, PaneSide::right))
                return failed(QStringLiteral("the listing did not arrive"));
            QSet<QString> keys;
            // A member's key joins the archive path and the member path, as in
            // "zip:/x/ours.zip!a.txt".
            for (const QString &name : names)
                keys << QStringLiteral("zip:") + oursZip + QLatin1Char('!') + name;
            state.setTags(keys, PaneSide::left);
            QElapsedTimer timer;
            timer.start();
            state.fileOperations().beginCopyMove(CopyMoveKind::move);
            if (!state.activeDosDialog() || state.activeDosDialog()->title != QLatin1String("MOVE"))
                return failed(QStringLiteral("no MOVE confirmation"));
            state.handleDosDialogKey(std::nullopt, KeyCode::returnKey, false);
            if (!untilBatchEnds(state))
                return failed(state.errorMessage->value_or(QStringLiteral("a question was asked")));
            best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
        }
        // With 100 members and N of 10, 90 must remain in the archive and 10 files lie in the
        // folder. Only counts are checked here; contents follow after the loop.
        if (ZipArchiveService::loadMembers(oursZip).size() != members.size() - names.size() || filesOf(ours).size() != names.size())
            return failed(QStringLiteral("the move did not take every member out"));

        QDir(theirs).removeRecursively();
        if (!QDir().mkpath(theirs) || !freshFile(archive, theirsZip))
            return failed(QStringLiteral("cp failed"));
        QElapsedTimer timer;
        timer.start();
        // Moving out is extracting plus deleting, so one timer covers both tools; zip -d runs only
        // if unzip succeeded.
        if (!ToolTiming::run(QStringLiteral("unzip"), QStringList{QStringLiteral("-q"), theirsZip} + names + QStringList{QStringLiteral("-d"), theirs}) ||
            !ToolTiming::run(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-d"), theirsZip, QStringLiteral("--")} + names))
            return failed(QStringLiteral("unzip or zip -d failed"));
        toolBest = std::min(toolBest, double(timer.nsecsElapsed()) / 1e9);
    }
    // Compares the files the last round left on both sides, byte for byte.
    for (const QString &name : names) {
        QFile a(Paths::appending(ours, name)), b(Paths::appending(theirs, name));
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
            return failed(QStringLiteral("a moved member is not what unzip gives: ") + name);
    }
    QTextStream out(stdout);
    out << names.size() << " members moved out of a copy of " << archive << " (" << members.size() << " members)\n";
    report(out, QStringLiteral("unzip + zip -d"), toolBest, QStringLiteral("M"), best);
    return 0;
}

// Needs::widgets makes main create a QApplication, which the window run requires.
const BenchMode::Registration zipMoveMode(
    QStringLiteral("zip-move"),
    QStringLiteral("zip-move SRC ZIP [window]  every file of SRC moved into a copy of ZIP as M does, against zip -q -m"), runZipMove,
    BenchMode::Needs::widgets);
const BenchMode::Registration zipMoveOutMode(
    QStringLiteral("zip-move-out"),
    QStringLiteral("zip-move-out ZIP N  the first N files of a copy of ZIP moved out as M does, against unzip and zip -d"),
    runZipMoveOut);

} // namespace
