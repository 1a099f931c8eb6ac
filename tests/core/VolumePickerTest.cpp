// The volume picker over a fake mount table: its rows, the cursor, going to a volume, and
// unmounting with the panes, viewer and editor moved off the volume first.
#include "NavigationFixture.h"
#include "SettledJobs.h"

#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"

#include <QMutex>

namespace {

// A mount table whose desktop unmount takes the mount away, or fails with a message.
class EjectingTable : public MountTable {
public:
    QList<UnixMount> mounts() const override
    {
        QMutexLocker lock(&mutex);
        return list;
    }
    // The request is recorded before the outcome is decided, so a refused unmount shows up in
    // requests too. Removing the mount makes the next mounts() call answer without it. Mount paths
    // are standardized for the comparison, so the given path has to be in that form already.
    DesktopUnmount unmountThroughDesktop(const QString &path) const override
    {
        QMutexLocker lock(&mutex);
        requests << path;
        if (!failure.isEmpty())
            return {DesktopUnmount::Result::failed, failure};
        list.removeIf([&](const UnixMount &m) { return Paths::standardized(m.mountPath) == path; });
        return {DesktopUnmount::Result::unmounted, {}};
    }

    mutable QMutex mutex; // guards every field: the unmount runs on a worker
    mutable QList<UnixMount> list;
    mutable QStringList requests;
    QString failure;
};

// Works on four mounts: the root, usb, Data and Data 2. The environment holds only a pointer to
// the fake table, so TearDown waits for the workers while the table still exists.
class VolumePicker : public NavigationTest {
protected:
    void SetUp() override
    {
        NavigationTest::SetUp();
        usb = dir("usb");
        data = dir.folder("Data");
        // The mount point is Data 2, while data2 is the folder inner below it. Its path starts
        // with that of Data, which would catch a volume check by bare prefix.
        data2 = dir.folder("Data 2/inner");
        ejecting.list = {fakeMount("/"), fakeMount(usb), fakeMount(data), fakeMount(dir("Data 2"))};
        // Volumes are sorted by name, so this label puts usb behind Data and Data 2, in row 3.
        ejecting.list[1].label = "Stick";
        VolumeEnvironment environment;
        environment.mountTable = &ejecting;
        environment.runner = &ProcessRunner::system();
        nav().setVolumeEnvironment(environment);
    }
    void TearDown() override { ASSERT_TRUE(settleJobs()); }

    void open()
    {
        send(letter('v'));
        ASSERT_TRUE(settleJobs());
        ASSERT_TRUE(nav().isVolumePickerOpen);
    }
    // The kind is checked because profile rows stand in the same list. The result is -1 for a
    // volume that is not listed, and a row number found before an unmount may no longer hold after
    // it.
    int rowOf(const QString &path) const
    {
        const QList<VolumePickerEntry> &items = bench->state->navigation().volumePickerItems;
        for (int i = 0; i < items.size(); ++i)
            if (items[i].kind == VolumePickerEntry::Kind::volume && items[i].volume.url == path)
                return i;
        return -1;
    }
    QStringList ids() const
    {
        QStringList out;
        for (const VolumePickerEntry &e : bench->state->navigation().volumePickerItems.get())
            out << e.id();
        return out;
    }
    // Returns a copy made under the lock, since a worker may be appending.
    QStringList requests()
    {
        QMutexLocker lock(&ejecting.mutex);
        return ejecting.requests;
    }

    EjectingTable ejecting;
    QString usb, data, data2;
};

const QUuid profileId = QUuid::fromString(QStringLiteral("{0F8C2D3E-1A2B-4C5D-8E9F-0123456789AB}"));

} // namespace

TEST_F(VolumePicker, ListsRootFirstThenVolumesThenProfilesAndWraps)
{
    state().ftp().ftpProfiles = QList<FTPConnectionProfile>{ftpProfile(profileId, "example.org", 21, "anna")};
    state().ftp().storeFtpProfiles(); // the picker reads the saved profiles
    open();
    // The order goes by name, not by path: Data, Data 2, then usb by its label Stick. With the
    // root and the profile that makes rows 0 to 4, which the wrapping checks below rely on.
    EXPECT_EQ(ids(), (QStringList{"vol:/", "vol:" + data, "vol:" + dir("Data 2"), "vol:" + usb,
                                  "ftp:0F8C2D3E-1A2B-4C5D-8E9F-0123456789AB"}));
    EXPECT_FALSE(nav().volumePickerItems->first().canUnmount()) << "the root is never unmounted";
    EXPECT_EQ(nav().volumePickerSelection.get(), 0);
    send(press(Qt::Key_Up));
    EXPECT_EQ(nav().volumePickerSelection.get(), 4) << "Up on the first row wraps to the last";
    send(press(Qt::Key_Down));
    EXPECT_EQ(nav().volumePickerSelection.get(), 0);
    EXPECT_TRUE(send(letter('u')));
    EXPECT_TRUE(requests().isEmpty()) << "u on the root does nothing";
    EXPECT_TRUE(send(letter('q'))) << "every key is the picker's";

    nav().confirmVolumePicker(99);
    EXPECT_TRUE(nav().isVolumePickerOpen) << "a row outside the list changes nothing";
    nav().confirmVolumePicker(rowOf(usb));
    EXPECT_FALSE(nav().isVolumePickerOpen);
    EXPECT_EQ(state().location(PaneSide::left).url, usb);

    // Opening again starts on the first row; Return shows the root.
    open();
    send(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_EQ(state().location(PaneSide::left).url, "/");
}

TEST_F(VolumePicker, UnmountMovesEveryPaneOnTheVolumeAndKeepsThePickerOpen)
{
    twoPanes();
    state().setLocation(FilerLocation::zip(dir.file("usb/a.zip"), "x/"), PaneSide::left);
    goTo(dir("usb/photos"), PaneSide::right);
    state().folderTree().setTreeMode(true, PaneSide::right);
    state().editor().editorURL = dir.file("usb/notes.txt");
    open();
    // This is the last of four rows. Once it is gone rows 0 to 2 are left, hence the selection of
    // 2 at the end.
    const int row = rowOf(usb);
    ASSERT_EQ(row, 3);
    nav().moveVolumePickerSelection(-1); // the unmount moves the cursor to its row
    nav().unmountVolumePicker(row);
    EXPECT_TRUE(nav().isUnmountingVolume());
    // Sent before the jobs are settled, so the first unmount still counts as running.
    nav().unmountVolumePicker(row);
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(requests(), QStringList{usb}) << "a second request while one runs is ignored";
    EXPECT_FALSE(nav().isUnmountingVolume());

    const QString home = Paths::standardized(Paths::homeFolder());
    EXPECT_EQ(state().location(PaneSide::left), FilerLocation::directory(home)) << "a pane inside an archive on it";
    EXPECT_EQ(state().location(PaneSide::right).url, home);
    EXPECT_FALSE(state().folderTree().isTreeMode(PaneSide::right));
    EXPECT_FALSE(state().editor().editorURL->has_value()) << "the editor lets go of the file";
    EXPECT_TRUE(nav().isVolumePickerOpen);
    EXPECT_EQ(rowOf(usb), -1);
    EXPECT_EQ(nav().volumePickerSelection.get(), 2) << "it was the last row: the cursor moves up";
}

TEST_F(VolumePicker, UnmountLeavesOtherVolumesAndFtpAndUsesTheRootWhenHomeGoes)
{
    const QByteArray savedHome = qgetenv("HOME");
    // Puts the home folder on the volume that is about to go, so panes cannot be sent there.
    qputenv("HOME", dir.folder("Data/home").toUtf8());
    twoPanes();
    goTo(data2, PaneSide::left);
    goTo(dir("Data/home"), PaneSide::right);
    open();
    nav().unmountVolumePicker(rowOf(data));
    ASSERT_TRUE(settleJobs());
    // Restored only after the jobs have settled, so that the whole unmount sees the changed home
    // folder.
    qputenv("HOME", savedHome);
    EXPECT_EQ(state().location(PaneSide::left).url, data2) << "/Data 2 is not on /Data";
    EXPECT_EQ(state().location(PaneSide::right).url, "/") << "the home folder went with the volume";

    // The remote folder has the same path text as the usb mount, so a check of the path alone
    // would wrongly move this pane.
    state().setLocation(FilerLocation::ftp(ftpProfile(profileId, "h").location(usb)), PaneSide::right);
    // The picker is still open, but the row is looked up again: with Data gone, usb moved up from
    // row 3 to row 2.
    nav().unmountVolumePicker(rowOf(usb));
    ASSERT_TRUE(settleJobs());
    EXPECT_TRUE(state().location(PaneSide::right).isFTP()) << "an FTP folder is never on a local volume";
}

TEST_F(VolumePicker, UnsavedEditorTextOnTheVolumeRefusesTheUnmount)
{
    const QString notes = dir.file("usb/notes.txt", "x");
    struct Row {
        const char *label;
        std::function<void(AppState &)> dirty;
    };
    // Unsaved text can sit in the live editor or in the snapshot of a pane; each row sets up one
    // of the two alone.
    const Row rows[] = {
        {"live editor",
         [&](AppState &s) {
             s.editor().editorURL = notes;
             s.editor().isDirty = true;
         }},
        {"a pane's editor", [&](AppState &s) { s.pane(PaneSide::right).editorSnapshot = PaneEditorSnapshot{{notes, "draft", true, {}}}; }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.label);
        r.dirty(state());
        open();
        nav().unmountVolumePicker(rowOf(usb));
        // Checked before the jobs are settled: the refusal is made within the call itself.
        EXPECT_EQ(error(), "The editor has unsaved changes to a file on this volume. Save or discard them before unmounting:\n" + usb);
        EXPECT_FALSE(nav().isUnmountingVolume());
        ASSERT_TRUE(settleJobs());
        EXPECT_TRUE(requests().isEmpty());
        EXPECT_TRUE(state().editor().editorSessionIsDirty() || state().editor().isDirty) << "the text is kept";
        state().errorMessage = std::nullopt;
        // Both places are reset whichever row ran. A dirty flag left from the first row would make
        // the second pass without its snapshot being looked at.
        state().editor().isDirty = false;
        state().pane(PaneSide::right).editorSnapshot = std::nullopt;
        nav().endVolumePicker();
    }
}

TEST_F(VolumePicker, RefusedUnmountShowsTheMessageAndChangesNothing)
{
    ejecting.failure = "target is busy";
    goTo(dir("usb/photos"));
    open();
    const QStringList before = ids();
    nav().unmountVolumePicker(rowOf(usb));
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(error(), "target is busy");
    EXPECT_EQ(state().location(PaneSide::left).url, dir("usb/photos"));
    EXPECT_EQ(ids(), before);
    EXPECT_FALSE(nav().isUnmountingVolume()) << "it can be asked for again";
}

TEST(VolumePaths, OnlyPathsBelowTheMountPointLieOnIt)
{
    struct Row {
        const char *path, *volume;
        bool on;
    };
    // A match has to end at a slash: /media/u/Data2 starts with /media/u/Data but is another
    // folder. The mount point itself counts as on the volume, and a trailing slash on the volume
    // changes nothing. For the root the answer is false, though every absolute path starts with
    // it.
    const Row rows[] = {
        {"/media/u/Data/x", "/media/u/Data", true}, {"/media/u/Data", "/media/u/Data", true},
        {"/media/u/Data 2/x", "/media/u/Data", false}, {"/media/u/Data2", "/media/u/Data", false},
        {"/anything", "/", false}, {"/media/u/Data/x", "/media/u/Data/", true},
    };
    for (const Row &r : rows)
        EXPECT_EQ(Navigation::pathIsOnVolume(r.path, r.volume), r.on) << r.path << " on " << r.volume;
}
