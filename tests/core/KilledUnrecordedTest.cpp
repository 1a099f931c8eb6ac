// Stopped writes the next run cannot see by the journal's path alone: where the journal cannot
// record a write (its folder on a full file system, a read-only one, a FAT image, or open to
// others), and where a FAT stick comes back at another path. U, a copy and C out of a ZIP onto a
// folder that refuses renames or a FAT stick are killed at a few of their writes (strace's fault
// injection) and run again as the user runs them: every file is whole, or named in what that run
// says, or the write was refused in words before it began. One test per medium and command.
#include "KilledRuns.h"
#include "SmallVolume.h"

#include <QProcessEnvironment>

namespace {

using KilledRuns::Call;
using KilledRuns::Medium;
using KilledRuns::Step;

// U, a copy of a folder and C of a member folder out of a ZIP: each writes "Photos" in `into`.
Step stepNamed(const QString &label)
{
    if (label == "U")
        return {"U of a ZIP with a folder at its root", KilledRuns::makeArchives,
                [](const QString &from, const QString &into) { return QStringList{"extract", from + "/photos.zip", into}; },
                "Photos", {}};
    if (label == "copy")
        return {"copy of a folder", KilledRuns::makePhotos,
                [](const QString &from, const QString &into) { return QStringList{"copy", from + "/Photos", into + "/Photos"}; },
                "Photos", [](const QString &inner) { return "Photos/" + inner; }};
    return {"C of a member folder out of a ZIP", KilledRuns::makeArchives,
            [](const QString &from, const QString &into) {
                return QStringList{"extract-item", from + "/photos.zip", "Photos/", "1", "Photos", into};
            },
            "Photos", {}};
}

std::optional<Medium> mediumNamed(TestDir &dir, const QString &label)
{
    for (const KilledRuns::MediumMaker &medium : KilledRuns::mediaWhereItemsAreWrittenUnderTheirNames())
        if (medium.label == label)
            return medium.make(dir);
    return std::nullopt;
}

std::string nameOf(const testing::TestParamInfo<std::tuple<const char *, const char *>> &info)
{
    QString name = QString::fromLatin1(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
    return name.remove(QRegularExpression("[^A-Za-z0-9_]")).toStdString();
}

// A journal folder that cannot record a write, for the probe: its state folder, the journal
// folder as the note names it, the reason the note gives (where the system's is known), and what
// holds it (a mount) until the test ends.
struct Journal {
    QString label;
    QString state;
    QString folder;
    QString reason;
    std::shared_ptr<void> held;
};

// The journals that cannot record, each as this machine can make it; why a state is left out is
// said.
QList<Journal> brokenJournals(TestDir &dir)
{
    QList<Journal> journals;
    const auto skipped = [](const char *label, const QString &why) {
        std::cout << "[ SKIPPED  ] a journal " << label << ": " << why.toStdString() << std::endl;
    };
    {
        const QString state = dir.folder("state-full");
        auto full = std::make_shared<SmallVolume>(state, "size=128k,mode=0700");
        if (full->isMounted() && QDir().mkpath(state + "/quorin/writes") &&
            ::chmod(QFile::encodeName(state + "/quorin/writes").constData(), 0700) == 0 && full->fillLeaving(0))
            journals << Journal{"on a full file system", state, state + "/quorin/writes", std::strerror(ENOSPC), full};
        else
            skipped("on a full file system", SmallVolume::skipReason());
    }
    {
        dir.folder("state-ro-backing/quorin/writes");
        ::chmod(QFile::encodeName(dir("state-ro-backing/quorin/writes")).constData(), 0700);
        const QString state = dir.folder("state-ro");
        auto ro = std::make_shared<FuseMount>("bindfs", QStringList{"-f", "-o", "ro", dir("state-ro-backing"), state});
        if (ro->isMounted())
            journals << Journal{"read-only", state, state + "/quorin/writes", std::strerror(EROFS), ro};
        else
            skipped("read-only", ro->why());
    }
    {
        const QString state = dir.folder("state-fat");
        auto fat = FuseMount::makeFatImage(dir("state.img"), 8)
                       ? std::make_shared<FuseMount>("fusefat", QStringList{"-f", "-o", "rw+", dir("state.img"), state})
                       : nullptr;
        if (fat && fat->isMounted())
            journals << Journal{"on a FAT image", state, state + "/quorin/writes", {}, fat};
        else
            skipped("on a FAT image", fat ? fat->why() : "no FAT image could be made");
    }
    {
        const QString state = dir("state-open");
        ::chmod(QFile::encodeName(dir.folder("state-open/quorin/writes")).constData(), 0777);
        journals << Journal{"open to others", state, state + "/quorin/writes", "not private to you", nullptr};
    }
    return journals;
}

// Where to kill a run whose journal records nothing, from a trace of a whole run: at the marker's
// own write and the call right after it (the item's making), and at data writes a third and two
// thirds of the way.
QList<Call> unrecordedKillPoints(const QString &log)
{
    bool markerBefore = false;
    QList<Call> data, points;
    KilledRuns::callsOfStep(log, [&](const Call &here, const QByteArray &line) {
        if (markerBefore && points.size() < 2)
            points << here;
        markerBefore = here.name == QLatin1String("write") && line.contains("quorin-unfinished");
        if (markerBefore && points.isEmpty())
            points << here;
        else if (here.name == QLatin1String("write") || here.name == QLatin1String("pwrite64"))
            data << here;
    });
    if (!data.isEmpty())
        points << data[data.size() / 3] << data[2 * data.size() / 3];
    return points;
}

// Whether `said` names the file `path` (as every command names what it kept or could not write:
// by its path from the folder written into).
bool names(const QByteArray &said, const QString &path)
{
    return said.contains((path + ':').toUtf8());
}

} // namespace

// A command (the second of the parameters) killed on a medium (the first).
class KilledOnAMedium : public testing::TestWithParam<std::tuple<const char *, const char *>> {
protected:
    void SetUp() override
    {
        if (const QString why = StraceKills::missing(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        medium = mediumNamed(dir, std::get<0>(GetParam()));
        if (!medium)
            GTEST_SKIP() << "no FAT image could be made here";
    }

    TestDir dir;
    std::optional<Medium> medium;
    const Step step = stepNamed(std::get<1>(GetParam()));
};

class UnrecordedJournal : public KilledOnAMedium {};

TEST_P(UnrecordedJournal, AKilledWriteLeavesEveryFileWholeOrNamedWhateverKeepsTheJournalFromRecording)
{
    const QString point = dir.folder("mnt");
    const FuseMount mount(medium->program, medium->arguments(point));
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    const QString log = dir("trace");
    int round = 0;
    int kills = 0;
    for (const Journal &journal : brokenJournals(dir)) {
        SCOPED_TRACE("the journal " + journal.label.toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_STATE_HOME", journal.state);

        // A run never killed writes the item whole, and says once why its writes go unrecorded.
        const QString wholeFrom = dir.folder("from-" + QString::number(++round));
        step.prepare(wholeFrom);
        const QString whole = point + "/whole-" + QString::number(round);
        ASSERT_TRUE(QDir().mkpath(whole));
        const QByteArray wholeSaid = KilledRuns::runProbe(step.arguments(wholeFrom, whole), {"-e", "trace=all", "-s", "24"}, log, environment);
        const QMap<QString, QByteArray> want = KilledRuns::itemTree(whole + "/" + step.item);
        ASSERT_FALSE(want.isEmpty()) << "the step wrote nothing (said: " << wholeSaid.toStdString() << ")";
        EXPECT_EQ(wholeSaid.count("Writes are not recorded"), 1) << wholeSaid.toStdString();
        EXPECT_TRUE(wholeSaid.contains(journal.folder.toUtf8()) && wholeSaid.contains(journal.reason.toUtf8()))
            << "the note does not name the folder and why: " << wholeSaid.toStdString();
        const QList<Call> points = unrecordedKillPoints(log);
        EXPECT_GE(points.size(), 3) << "the step's trace shows no marker made";
        ASSERT_GE(points.size(), 2) << "the step's trace shows few writes";

        for (const Call &at : points) {
            const std::string where = "killed at " + at.name.toStdString() + " " + std::to_string(at.number);
            SCOPED_TRACE(where);
            const QString from = dir.folder("from-" + QString::number(++round));
            step.prepare(from);
            const QString into = point + "/run-" + QString::number(round);
            ASSERT_TRUE(QDir().mkpath(into));
            KilledRuns::runProbe(step.arguments(from, into), StraceKills::killAt(at), log, environment);
            const StraceKills::Trace killed = StraceKills::read(log, "/quorin-step-begins", "/quorin-step-ends");
            if (!killed.began || killed.ended)
                continue; // the kill missed the step
            ++kills;
            const QByteArray said = KilledRuns::runProbe(step.arguments(from, into), {}, {}, environment);
            const QMap<QString, QByteArray> have = KilledRuns::itemTree(into + "/" + step.item);
            // What stands is whole, or named; what is missing was written by neither run, which
            // the second says of the item (asked about and skipped, or found in the way).
            const bool itemSaid = said.contains("skipped") || said.contains("Already exists") || said.contains("not written");
            for (auto it = want.cbegin(); it != want.cend(); ++it) {
                if (it.key().endsWith('/'))
                    continue;
                const QString path = step.item + "/" + it.key();
                if (have.contains(it.key())) {
                    EXPECT_TRUE(have.value(it.key()) == it.value() || names(said, path))
                        << path.toStdString() << " is not whole and not named (said: " << said.toStdString() << ")";
                } else {
                    EXPECT_TRUE(names(said, path) || itemSaid)
                        << path.toStdString() << " is missing, unsaid (said: " << said.toStdString() << ")";
                }
            }
            QDir(into).removeRecursively();
            QDir(from).removeRecursively();
        }
    }
    EXPECT_GE(kills, 1) << "no kill stopped the step";
}

INSTANTIATE_TEST_SUITE_P(MediaAndCommands, UnrecordedJournal,
                         testing::Combine(testing::Values("bindfs --rename-deny", "fusefat FAT16", "fusefat FAT32"),
                                          testing::Values("U", "copy", "C")),
                         nameOf);

// A FAT stick killed during U or a folder copy, unmounted and mounted at another path: the same
// command there completes what the kill left, as it would at the first path, whatever step the kill
// stopped (the marker on the stick carries the token that finds the journal's record).
class StickMountedElsewhere : public KilledOnAMedium {};

TEST_P(StickMountedElsewhere, TheSameCommandThereCompletesWhatTheKillLeft)
{
    KilledRuns::run(dir, *medium, step, {KilledRuns::Touch::mountedElsewhere});
}

INSTANTIATE_TEST_SUITE_P(FatSticks, StickMountedElsewhere,
                         testing::Combine(testing::Values("fusefat FAT16", "fusefat FAT32"), testing::Values("U", "copy")),
                         nameOf);
