// U and C (and M) out of an archive where items are written under their own names (a folder that
// refuses renames, FAT sticks), killed at a data write, at a note of the journal and right after
// one, then touched as users go on, then run again: nothing of the user's is lost, every whole
// file stands, and where nothing was touched (or the stick was only mounted again) the item is
// byte for byte what a run that was never killed leaves. The archives are made by zip and tar.
#include "KilledRuns.h"

namespace {

using KilledRuns::makeArchives;
using KilledRuns::makeOldArchives;
using KilledRuns::Step;
using KilledRuns::Touch;

QStringList extract(const QString &archive, const QString &into)
{
    return {"extract", archive, into};
}

} // namespace

TEST(KilledExtractions, UAndCOutOfAnArchiveRunAgainCompleteWhatAKillLeftAndKeepWhatTheUserChanged)
{
    if (const QString why = StraceKills::missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TestDir dir;
    const QList<Step> steps = {
        {"U of a ZIP with a folder at its root", makeOldArchives,
         [](const QString &from, const QString &into) { return extract(from + "/photos.zip", into); }, "Photos", {}},
        {"U of a ZIP of loose files", makeArchives,
         [](const QString &from, const QString &into) { return extract(from + "/loose.zip", into); }, "loose", {}},
        {"U of a tar.gz", makeOldArchives,
         [](const QString &from, const QString &into) { return extract(from + "/Photos.tar.gz", into); }, "Photos", {}},
        // The top folder stands already (the user's): it is filled file by file.
        {"U of a ZIP into its top folder that stands", makeArchives,
         [](const QString &from, const QString &into) {
             QDir().mkpath(into + "/Photos");
             return extract(from + "/photos.zip", into);
         },
         "Photos", {}},
        {"C of a member folder out of a ZIP", makeArchives,
         [](const QString &from, const QString &into) {
             return QStringList{"extract-item", from + "/photos.zip", "Photos/", "1", "Photos", into};
         },
         "Photos", {}},
        {"C of a member file out of a ZIP", makeOldArchives,
         [](const QString &from, const QString &into) {
             return QStringList{"extract-item", from + "/photos.zip", "Photos/p2.jpg", "0", "p2.jpg", into};
         },
         "p2.jpg", {}},
        {"M of a member folder out of a ZIP", makeArchives,
         [](const QString &from, const QString &into) {
             return QStringList{"move-out", from + "/photos.zip", "Photos/", "1", "Photos", into};
         },
         "Photos", {}},
    };
    KilledRuns::run(dir, KilledRuns::mediaWhereItemsAreWrittenUnderTheirNames(dir), steps,
                    {Touch::nothing, Touch::fileAdded, Touch::fileEdited, Touch::mountedAgain});
}
