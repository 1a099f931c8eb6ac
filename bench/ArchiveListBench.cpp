// `quorin-bench archive-list FILE`: a pane enters a ZIP, tar, tar.gz or LHA archive, from the
// navigation to the rows installed; beside `unzip -l` (ZIP) and `bsdtar -tf` on the same file in
// the same run. A cold entry parses the archive; a warm one finds its kept index.
#include "BenchMode.h"
#include "PaneWait.h"
#include "ToolTiming.h"

#include "Models/Paths.h"
#include "Platform/SettingsStore.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Archives/ArchiveStreams.h"
#include "Services/Archives/ZipArchiveService.h"
#include "State/AppState.h"

#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <memory>

namespace {

constexpr int rounds = 5;

// Milliseconds from navigate to rows installed; negative when the listing failed.
double enterMilliseconds(AppState &state, const QString &archive, qsizetype &rows)
{
    // Going to the parent folder first takes the pane out of the archive. The warm call starts
    // with the pane still inside it from the cold call, so without this step there would be no
    // fresh entry to time. The timer starts only once the folder is listed.
    state.navigate(FilerLocation::directory(Paths::deletingLastComponent(archive)), PaneSide::left);
    PaneWait::listed(state, PaneSide::left);
    QElapsedTimer timer;
    timer.start();
    state.navigate(FilerLocation::zip(archive, QString()), PaneSide::left);
    // An entry counts as failed both when no listing arrives in time and when one arrives with an
    // error message set. The fallback text covers the first case when no message was left.
    if (!PaneWait::listed(state, PaneSide::left) || state.errorMessage->has_value()) {
        QTextStream(stderr) << state.errorMessage->value_or(QStringLiteral("the listing did not arrive")) << "\n";
        return -1;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    rows = state.entries(PaneSide::left).size();
    return ms;
}

int runArchiveList(const QStringList &args)
{
    if (args.size() != 1)
        return 2;
    // The path is made absolute once, so the cache calls, the pane and the two tools all get the
    // same string.
    const QString archive = Paths::standardized(QFileInfo(args[0]).absoluteFilePath());
    const auto format = ArchiveService::format(archive);
    if (!format) {
        QTextStream(stderr) << "not an archive by its name: " << archive << "\n";
        return 2;
    }
    // The new store is put in place before AppState is constructed, so settings the state takes
    // from the shared store come from this one.
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    AppState state;
    qsizetype rows = 0;
    // 1e300 stands for "no time yet": the first std::min replaces it. For an archive other than a
    // ZIP, unzip keeps this value and is never printed.
    double cold = 1e300, warm = 1e300, unzip = 1e300, bsdtar = 1e300;
    for (int i = 0; i < rounds; ++i) {
        // Both caches are dropped whatever the format, and only before the first of the two
        // entries. Dropping them between the entries would turn the warm figure into a second cold
        // one.
        ZipArchiveService::forgetIndex(archive);
        ArchiveStreams::clearIndexCache();
        const double parsed = enterMilliseconds(state, archive, rows);
        const double kept = enterMilliseconds(state, archive, rows);
        if (parsed < 0 || kept < 0)
            return 1;
        cold = std::min(cold, parsed);
        warm = std::min(warm, kept);
        if (*format == ArchiveFormat::zip)
            unzip = std::min(unzip, ToolTiming::milliseconds(QStringLiteral("unzip"), {QStringLiteral("-l"), archive}));
        bsdtar = std::min(bsdtar, ToolTiming::milliseconds(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), archive}));
    }
    QTextStream out(stdout);
    out << "archive: " << archive << " (" << rows << " rows at its top with \"..\")\n";
    if (*format == ArchiveFormat::zip)
        out << QString::asprintf("unzip -l:        %8.1f ms\n", unzip);
    out << QString::asprintf("bsdtar -tf:      %8.1f ms\n", bsdtar);
    // Both ratios are taken against this one time: a cold entry of 30 ms beside a tool time of 20
    // ms prints 1.50 x.
    const double tool = *format == ArchiveFormat::zip ? unzip : bsdtar;
    out << QString::asprintf("enter, cold:     %8.1f ms  (%.2f x %s)\n", cold, cold / tool,
                             *format == ArchiveFormat::zip ? "unzip -l" : "bsdtar -tf");
    out << QString::asprintf("enter, warm:     %8.1f ms  (%.2f x)\n", warm, warm / tool);
    out << "best of " << rounds << " rounds each; cold parses the archive, warm finds its kept index\n";
    return 0;
}

const BenchMode::Registration archiveListMode(
    QStringLiteral("archive-list"),
    QStringLiteral("archive-list FILE  a pane enters a ZIP/tar/tar.gz/LHA, against unzip -l and bsdtar -tf"),
    runArchiveList);

} // namespace
