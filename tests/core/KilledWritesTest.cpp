// The copy, the move, Z and the editor's save where items are written under their own names
// (a folder that refuses renames, FAT sticks), killed at a data write, at a note of the journal
// and right after one, then touched as users go on, then run again: nothing of the user's is
// lost, every whole file stands, and where nothing was touched (or the stick was only mounted
// again) the item is byte for byte what a run that was never killed leaves.
#include "KilledRuns.h"
#include "SshServer.h"

#include <QProcess>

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

} // namespace

TEST(KilledWrites, ACopyMoveZOrSaveRunAgainCompletesWhatAKillLeftAndKeepsWhatTheUserChanged)
{
    if (const QString why = StraceKills::missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TestDir dir;
    // Z reads one folder made once: its archive holds the files' times.
    const QString zipped = dir.folder("zipped");
    makePhotos(zipped);
    const QString text = QStringLiteral("a line of the saved text\n").repeated(4000);
    const auto photo = [](const QString &inner) { return "Photos/" + inner; };
    // The photos of the folder copied and moved an hour old, as what users copy mostly is: whole
    // files of the second run are then taken whole by their size and time. The other files are
    // new, made right before the killed run: on FAT, whose times fall on even seconds, the second
    // run then compares them by their bytes.
    const auto makeOldPhotos = [](const QString &from) {
        makePhotos(from);
        KilledRuns::makeHourOld(from);
    };
    const QList<Step> steps = {
        {"copy of a folder", makeOldPhotos,
         [](const QString &from, const QString &into) { return QStringList{"copy", from + "/Photos", into + "/Photos"}; },
         "Photos", photo},
        {"move of a folder", makeOldPhotos,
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
    // And where renames cannot refuse to replace (sshfs): a stand-in takes the name first.
    QList<KilledRuns::Medium> media = KilledRuns::mediaWhereItemsAreWrittenUnderTheirNames(dir);
    auto server = std::make_shared<SshServer>();
    media << KilledRuns::Medium{"sshfs", "sshfs", {}, [server, &dir](const QString &point, QString *why) -> std::shared_ptr<void> {
                                    if (server->isRunning() && server->mount(dir.folder("ssh-backing"), point))
                                        return server;
                                    *why = server->why();
                                    return nullptr;
                                }};
    KilledRuns::run(dir, media, steps,
                    {Touch::nothing, Touch::sourcesOfWholeDeleted, Touch::fileAdded, Touch::fileEdited, Touch::mountedAgain});
}
