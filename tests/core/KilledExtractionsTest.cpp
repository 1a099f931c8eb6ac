// U and C (and M) out of an archive where items are written under their own names (a folder that
// refuses renames, FAT sticks), killed at a data write, at a note of the journal and right after
// one, then touched as users go on, then run again: nothing of the user's is lost, every whole
// file stands, and where nothing was touched (or the stick was only mounted again) the item is
// byte for byte what a run that was never killed leaves. The archives are made by zip and tar.
#include "KilledRuns.h"

namespace {

using KilledRuns::makeArchives;
using KilledRuns::Step;
using KilledRuns::Touch;

QStringList extract(const QString &archive, const QString &into)
{
    return {"extract", archive, into};
}

// The table: each run reads its own copies of the archives made once in `made` (M takes members
// out of its archive).
QList<Step> steps(const QString &made)
{
    const auto copies = [made](const QString &from) {
        for (const char *name : {"photos.zip", "Photos.tar.gz", "loose.zip"})
            ASSERT_TRUE(QFile::copy(made + "/" + name, from + "/" + name)) << name;
    };
    return {
        {"U of a ZIP with a folder at its root", copies,
         [](const QString &from, const QString &into) { return extract(from + "/photos.zip", into); }, "Photos", {}},
        {"U of a ZIP of loose files", copies,
         [](const QString &from, const QString &into) { return extract(from + "/loose.zip", into); }, "loose", {}},
        {"U of a tar.gz", copies,
         [](const QString &from, const QString &into) { return extract(from + "/Photos.tar.gz", into); }, "Photos", {}},
        // The top folder stands already (the user's): it is filled file by file.
        {"U of a ZIP into its top folder that stands", copies,
         [](const QString &from, const QString &into) {
             QDir().mkpath(into + "/Photos");
             return extract(from + "/photos.zip", into);
         },
         "Photos", {}},
        {"C of a member folder out of a ZIP", copies,
         [](const QString &from, const QString &into) {
             return QStringList{"extract-item", from + "/photos.zip", "Photos/", "1", "Photos", into};
         },
         "Photos", {}},
        {"C of a member file out of a ZIP", copies,
         [](const QString &from, const QString &into) {
             return QStringList{"extract-item", from + "/photos.zip", "Photos/p2.jpg", "0", "p2.jpg", into};
         },
         "p2.jpg", {}},
        {"M of a member folder out of a ZIP", copies,
         [](const QString &from, const QString &into) {
             return QStringList{"move-out", from + "/photos.zip", "Photos/", "1", "Photos", into};
         },
         "Photos", {}},
    };
}

} // namespace

class KilledExtractions : public testing::TestWithParam<KilledRuns::Share> {};

TEST_P(KilledExtractions, UAndCOutOfAnArchiveRunAgainCompleteWhatAKillLeftAndKeepWhatTheUserChanged)
{
    if (const QString why = StraceKills::missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TestDir dir;
    const QString made = dir.folder("made");
    makeArchives(made);
    if (HasFatalFailure())
        return;
    KilledRuns::run(dir, GetParam(), steps(made), {Touch::nothing, Touch::fileAdded, Touch::fileEdited, Touch::mountedAgain});
}

INSTANTIATE_TEST_SUITE_P(KilledRuns, KilledExtractions,
                         testing::ValuesIn(KilledRuns::shares(KilledRuns::mediaWhereItemsAreWrittenUnderTheirNames(), steps({}))),
                         KilledRuns::nameOf);
