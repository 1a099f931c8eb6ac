// The volume and open-with picker boxes: their rows, marks and tags, and what a click does.
#include "FakeVolumes.h"
#include "Features/Navigation/Navigation.h"
#include "SettledJobs.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"
#include "Theme/ColorTheme.h"
#include "Views/Navigation/DosListBox.h"
#include "Views/Navigation/PickerViews.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs the pickers on an application state whose volumes come from a made-up mount table, so the
// results do not depend on the disks of the machine.
class PickerBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        DOSTheme::setCurrentTheme(ColorTheme::retro);
        // Stored before the state is created below, so that the setting is already there when the
        // state starts up.
        settings.store().set("startupDirectory", dir.path());
        usb = fake.dir.folder("media/usb");
        // Two mounts: the root, marked as internal to the system, and a stick that the user may
        // see and eject.
        UnixMount root, stick;
        root.mountPath = "/";
        root.systemInternal = true;
        stick.mountPath = usb;
        stick.label = "Stick";
        stick.userVisible = true;
        fake.table.fixed = {root, stick};
        // The desktop's reply to an unmount request is fixed in advance as success, so no real
        // device is touched.
        fake.table.desktopAnswer = {DesktopUnmount::Result::unmounted, {}};
        fake.environment.volumeFolders.clear();
        state = std::make_unique<AppState>();
        // Titles and messages are compared as English text, so the language must not follow the
        // machine's.
        state->setAppLanguage(AppLanguage::english);
        state->navigation().setVolumeEnvironment(fake.environment);
        window.resize(900, 700);
        window.show();
    }
    // Waits for background jobs before the members are destroyed, as a job may still be using
    // them.
    void TearDown() override { ASSERT_TRUE(settleJobs()); }
    Navigation &nav() { return state->navigation(); }

    TestDir dir;
    FakeVolumes fake;
    QString usb;
    ScopedSettings settings;
    // The order of the members matters: they are destroyed from the last to the first, so the
    // window goes before the state its boxes refer to, and the state goes before the settings and
    // folders.
    std::unique_ptr<AppState> state;
    QWidget window;
};

FTPConnectionProfile profile()
{
    FTPConnectionProfile p;
    // A new id on each call, so profiles with the same user and host still count as different
    // ones.
    p.id = QUuid::createUuid();
    p.host = "example.org";
    p.user = "anna";
    return p;
}

} // namespace

TEST_F(PickerBoxes, VolumeRowsShowTheEjectMarkOnlyWhereAnUnmountCanBeAsked)
{
    nav().isVolumePickerOpen = true;
    // The volumes come first and the FTP profiles after them, which gives root, stick and profile
    // as rows 0, 1 and 2.
    nav().volumePickerItems = Navigation::makeVolumePickerItems(fake.environment, {profile()});
    DosListBox *box = PickerViews::makeVolumePicker(*state, &window);
    box->show();
    // A reference into the box's content, so it is read only before the clicks, which may change
    // that content.
    const QList<DosListRow> &rows = box->content().rows;
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(box->content().title, "VOLUME");
    EXPECT_EQ(box->width(), 480);
    EXPECT_TRUE(rows[0].selected);
    EXPECT_FALSE(rows[0].unmountMark) << "the root";
    EXPECT_EQ(rows[1].lines[0][0].text, "Stick");
    EXPECT_EQ(rows[1].lines[0][1].text, usb);
    EXPECT_TRUE(rows[1].unmountMark);
    EXPECT_EQ(rows[2].lines[0][0].text, "anna@example.org");
    EXPECT_FALSE(rows[2].unmountMark) << "an FTP profile";

    // A click on the mark unmounts that row, wherever the cursor is.
    QTest::mouseClick(box, Qt::LeftButton, {}, box->unmountMarkRect(1).center());
    // The unmount runs as a job and is still under way when the click returns. The request made to
    // the desktop can only be checked once the jobs have settled.
    EXPECT_TRUE(nav().isUnmountingVolume());
    // The selection was on row 0, so the click on the mark also moved it to the row it acted on.
    EXPECT_EQ(nav().volumePickerSelection.get(), 1);
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(fake.table.desktopRequests(), QStringList{usb});

    // A click anywhere else on a row opens it at once.
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rowRect(1).center());
    EXPECT_FALSE(nav().isVolumePickerOpen);
    // Opening a volume closes the picker and takes the left pane to its mount path.
    EXPECT_EQ(state->location(PaneSide::left).url, usb);
    delete box;

    nav().isVolumePickerOpen = true;
    DosListBox *empty = PickerViews::makeVolumePicker(*state, &window);
    EXPECT_EQ(empty->content().emptyText, "No volumes.");
    delete empty;
}

TEST_F(PickerBoxes, ProfilesOfOneUserAndHostAreToldApartByTheirPorts)
{
    FTPConnectionProfile a = profile(), b = profile(), c = profile();
    a.port = 21;
    // Only the port sets this one apart from the first. The third has another user, so its name is
    // already unique and gets no port.
    b.port = 2121;
    c.user = "ben";
    nav().isVolumePickerOpen = true;
    nav().volumePickerItems = Navigation::makeVolumePickerItems(fake.environment, {a, b, c});
    DosListBox *box = PickerViews::makeVolumePicker(*state, &window);
    QStringList names;
    for (const DosListRow &row : box->content().rows)
        names << row.lines[0][0].text;
    // Skips the two volumes, root and stick, which come before the profiles.
    EXPECT_EQ(names.mid(2), (QStringList{"anna@example.org:21", "anna@example.org:2121", "ben@example.org"}));
    delete box;
}

TEST_F(PickerBoxes, OpenWithRowsTagRecentBeforeDefaultAndAClickOpens)
{
    nav().openWithFileURL = dir.file("report.txt");
    nav().openWithFileName = "report.txt";
    // The two flags mean default and recent, in that order. No such files are created, so a click
    // starts no program and ends in an error that names the file.
    nav().openWithApps = QList<OpenWithApp>{{dir("gone/a.desktop"), "Recent Default", true, true},
                                            {dir("gone/b.desktop"), "Default", true, false},
                                            {dir("gone/c.desktop"), "Other", false, false}};
    nav().isOpenWithPickerOpen = true;
    DosListBox *box = PickerViews::makeOpenWithPicker(*state, &window);
    box->show();
    EXPECT_EQ(box->content().title, "OPEN WITH");
    EXPECT_EQ(box->content().titleInfo, "report.txt");
    const QList<DosListRow> &rows = box->content().rows;
    ASSERT_EQ(rows.size(), 3);
    // value() gives an empty cell when a row has no second one, so a missing tag fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(rows[0].lines[0].value(1).text, "recent") << "only the recent tag when both apply";
    EXPECT_EQ(rows[1].lines[0].value(1).text, "default");
    EXPECT_EQ(rows[2].lines[0].size(), 1);

    QTest::mouseClick(box, Qt::LeftButton, {}, box->rowRect(2).center());
    EXPECT_FALSE(nav().isOpenWithPickerOpen);
    ASSERT_TRUE(settleJobs());
    // The attempt to open is made in a job, so its message is read after the jobs have settled.
    // The file name in it proves that row 2 was used and not the selected row.
    EXPECT_EQ(state->errorMessage.get(), "Not an application: c.desktop") << "the clicked row's application was asked";
    delete box;
}

TEST_F(PickerBoxes, NamesThatFitAreDrawnWhole)
{
    // At these sizes the shortening, measured in fractions of a pixel, cut names that fit
    // their own width: "Recorder 1" and "Recorder 2" both showed as "Recorder…".
    for (int size : {10, 11, 12, 13, 14, 15, 16}) {
        const QFontMetrics metrics(DOSTheme::font(size));
        for (const QString name : {"Recorder 1", "Vim", "Text Editor", "Café"}) {
            // The name may take up to 0.7 of the 440 pixels, that is 308, and shares the line with
            // a tag. The names listed need far less, so they have to come back unchanged.
            const QList<DosFittedCell> fitted =
                DosListBox::fitLine(metrics, {{name, DosListCell::Color::name, 0, false, 0.7}, {"default"}}, 0, 440);
            EXPECT_EQ(fitted.value(0).text, name) << size << "px";
        }
    }
    const QFontMetrics metrics(DOSTheme::font(13));
    const QString longName = QString(200, QLatin1Char('x'));
    const QList<DosFittedCell> fitted = DosListBox::fitLine(metrics, {{longName, DosListCell::Color::name, 0, false, 0.7}}, 0, 440);
    EXPECT_TRUE(fitted.value(0).text.endsWith(QStringLiteral("…"))) << "a name too long for its share is still shortened";
    // The limit of 308 pixels holds for the text as drawn, with the ellipsis included.
    EXPECT_LE(metrics.horizontalAdvance(fitted.value(0).text), 440 * 0.7);
}
