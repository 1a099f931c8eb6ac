// The copy, the move, Z and the editor's save where items are written under their own names
// (a folder that refuses renames, FAT sticks), killed at a data write, at a note of the journal
// and right after one, then touched as users go on, then run again: nothing of the user's is
// lost, every whole file stands, and where nothing was touched (or the stick was only mounted
// again) the item is byte for byte what a run that was never killed leaves.
#include "KilledRuns.h"

namespace {

using KilledRuns::makePhotos;
using KilledRuns::Step;
using KilledRuns::Touch;

// Three folders of two files each, for a batch.
void makeThree(const QString &from)
{
    for (const char *folder : {"A", "B", "C"})
        for (int i = 0; i < 2; ++i) {
            QDir().mkpath(from + "/" + folder);
            QFile file(from + "/" + folder + "/f" + QString::number(i) + ".bin");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(KilledRuns::bytes(90000 + i * 500, char(folder[0] + i)));
        }
}

// The table. Z reads `zipped`, one folder made once: its archive holds the files' times.
QList<Step> steps(const QString &zipped)
{
    const QString text = QStringLiteral("a line of the saved text\n").repeated(4000);
    const auto photo = [](const QString &inner) { return "Photos/" + inner; };
    return {
        {"copy of a folder", makePhotos,
         [](const QString &from, const QString &into) { return QStringList{"copy", from + "/Photos", into + "/Photos"}; },
         "Photos", photo},
        {"move of a folder", makePhotos,
         [](const QString &from, const QString &into) { return QStringList{"move", from + "/Photos", into + "/Photos"}; },
         "Photos", photo},
        {"copy of a file", [](const QString &from) { makePhotos(from); },
         [](const QString &from, const QString &into) { return QStringList{"copy", from + "/Photos/p1.jpg", into + "/p1.jpg"}; },
         "p1.jpg", [](const QString &) { return QStringLiteral("Photos/p1.jpg"); }},
        {"Z of a folder", [](const QString &) {},
         [zipped](const QString &, const QString &into) { return QStringList{"compress", into + "/Photos.zip", zipped + "/Photos"}; },
         "Photos.zip", {}},
        {"copy of three folders as one batch", makeThree,
         [](const QString &from, const QString &into) {
             return QStringList{"copy-each", into, from + "/A", from + "/B", from + "/C"};
         },
         "", [](const QString &inner) { return inner; }},
        {"move of three folders as one batch", makeThree,
         [](const QString &from, const QString &into) {
             return QStringList{"move-each", into, from + "/A", from + "/B", from + "/C"};
         },
         "", [](const QString &inner) { return inner; }},
        {"save of a new file", [](const QString &) {},
         [text](const QString &, const QString &into) { return QStringList{"save", into + "/notes.txt", text}; }, "notes.txt", {}},
    };
}

} // namespace

class KilledWrites : public testing::TestWithParam<KilledRuns::Share> {};

TEST_P(KilledWrites, ACopyMoveZOrSaveRunAgainCompletesWhatAKillLeftAndKeepsWhatTheUserChanged)
{
    if (const QString why = StraceKills::missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TestDir dir;
    const QString zipped = dir.folder("zipped");
    makePhotos(zipped);
    KilledRuns::run(dir, GetParam(), steps(zipped),
                    {Touch::nothing, Touch::sourcesOfWholeDeleted, Touch::fileAdded, Touch::fileEdited, Touch::mountedAgain});
}

// And where renames cannot refuse to replace (sshfs): a stand-in takes the name first.
INSTANTIATE_TEST_SUITE_P(KilledRuns, KilledWrites,
                         testing::ValuesIn(KilledRuns::shares(KilledRuns::mediaWhereItemsAreWrittenUnderTheirNames()
                                                                  << KilledRuns::sshfs(),
                                                              steps({}))),
                         KilledRuns::nameOf);
