// Open-with through the desktop's real application database: the candidates and their order,
// one candidate opened at once, the picker for two, hostile file names handed over unchanged,
// launching a desktop entry, and the picker in the real window.
#include "DesktopFixture.h"
#include "KeyBench.h"
#include "SettledJobs.h"

#include "Features/Navigation/OpenWithSupport.h"
#include "Models/Paths.h"
#include "Views/Navigation/DosListBox.h"
#include "Views/OverlayHost.h"
#include "Views/RootView.h"
#include "app/AppTerminationGate.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"

#include <QTest>
#include <QUrl>
#include <unistd.h>

namespace {

// Puts order and flags into one comparable list, for example "Alpha Editor+recent".
QStringList names(const QList<OpenWithApp> &apps)
{
    QStringList out;
    for (const OpenWithApp &a : apps)
        out << a.name + (a.isRecent ? "+recent" : "") + (a.isDefault ? "+default" : "");
    return out;
}

// Each test gets a fresh folder with one text file and one PDF, while the installed desktop and
// its records folder are shared by the whole process. That is why SetUp() clears the runs before
// anything else.
class OpenWith : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestDesktop::clearRuns();
        text = dir.file("a.txt", "plain text\n");
        pdf = dir.file("doc.pdf", "%PDF-1.4\n");
        bench = std::make_unique<KeyBench>(dir.path());
        state().setAppLanguage(AppLanguage::english);
    }
    void TearDown() override { ASSERT_TRUE(settleJobs()); }
    AppState &state() { return *bench->state; }
    Navigation &nav() { return state().navigation(); }
    // x on the named file of the left pane, and the lookup settled.
    void openWith(const QString &name)
    {
        // Tests add files after SetUp(), so the panes are read again before the cursor is placed.
        // A failed ASSERT here leaves this helper, not the calling test.
        state().refreshAllFilers(false);
        bench->putCursorOn(name);
        ASSERT_EQ(bench->cursorName(), name);
        bench->send(letter('x'));
        ASSERT_TRUE(settleJobs());
    }
    // Looks the row up by name because a remembered choice changes the order; gives -1 when the
    // application is not listed.
    int rowNamed(const QString &name)
    {
        const QList<OpenWithApp> &apps = nav().openWithApps;
        for (int i = 0; i < apps.size(); ++i)
            if (apps[i].name == name)
                return i;
        return -1;
    }
    QString alpha() const { return TestDesktop::applicationsFolder() + "/alpha.desktop"; }

    TestDir dir;
    QString text, pdf;
    // Declared last and so destroyed first, while the folder it was built on still exists.
    std::unique_ptr<KeyBench> bench;
};

} // namespace

TEST_F(OpenWith, CandidatesComeRecentFirstThenTheDefaultThenTheRest)
{
    EXPECT_EQ(names(OpenWithSupport::applications(text)), (QStringList{"Beta Viewer+default", "Alpha Editor"}))
        << "only the test's desktop entries, the default first";
    // The choice is remembered for a different file whose extension is in capitals, yet it must
    // count for a.txt: recent choices go by extension, without regard to case. Beta Viewer drops
    // to second place but keeps its default tag.
    OpenWithSupport::rememberChoice(alpha(), dir("other.TXT"));
    EXPECT_EQ(names(OpenWithSupport::applications(text)), (QStringList{"Alpha Editor+recent", "Beta Viewer+default"}));
    // mimeapps.list names no default for PDF, so the tag here comes from being the sole candidate.
    // Alpha's remembered choice must not show up for this type.
    EXPECT_EQ(names(OpenWithSupport::applications(pdf)), QStringList{"Gamma Reader+default"}) << "the only one is the default";
}

TEST_F(OpenWith, OneCandidateOpensAtOnceAndIsRemembered)
{
    openWith("doc.pdf");
    EXPECT_FALSE(nav().isOpenWithPickerOpen);
    // The file must arrive as its native bytes in a single argument, with no picker in between.
    EXPECT_EQ(TestDesktop::awaitRun("gamma"), QByteArrayList{Paths::toNative(pdf)});
    EXPECT_EQ(OpenWithSupport::loadRecentPaths("pdf"), QStringList{TestDesktop::applicationsFolder() + "/gamma.desktop"});
    EXPECT_FALSE(state().errorMessage->has_value());
}

TEST_F(OpenWith, NoCandidateIsReported)
{
    // The length is given because the data starts with a NUL, where a plain C string would end at
    // once.
    dir.file("blob.quorin-unknown", QByteArray("\x00\x01\x02\x03", 4));
    openWith("blob.quorin-unknown");
    EXPECT_FALSE(nav().isOpenWithPickerOpen);
    EXPECT_EQ(state().errorMessage.get(), "No application can open:\nblob.quorin-unknown");
}

TEST_F(OpenWith, HostileNamesReachTheApplicationAsOneArgumentEach)
{
    QStringList files;
    // Each name breaks a different kind of careless handling: spaces and quotes would split the
    // argument, a leading dash reads as an option, and the rest holds shell substitutions,
    // separators and a wildcard.
    for (const char *name : {"a b.txt", "it's \"quoted\".txt", "-rf.txt", "$(touch pwned);`id`|x&.txt", "semi;colon *.txt"})
        files << dir.file(QString::fromUtf8(name), "x\n");
    // A lone 0xE9 byte is invalid UTF-8, so this name shows whether the bytes survive the way
    // through QString and back.
    files << dir.rawFile("caf\xe9.txt", "x\n"); // not UTF-8

    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        // Every round records under the same label, so without this awaitRun() could return the
        // previous file's run.
        TestDesktop::clearRuns();
        openWith(Paths::lastComponent(file));
        ASSERT_TRUE(nav().isOpenWithPickerOpen) << "two applications: the picker";
        EXPECT_EQ(nav().openWithFileName.get(), Paths::lastComponent(file));
        // Alpha Editor starts in row 1 behind the default and can move up once it has been chosen,
        // so a fixed row would not do for all rounds.
        nav().confirmOpenWith(rowNamed("Alpha Editor"));
        EXPECT_FALSE(nav().isOpenWithPickerOpen);
        EXPECT_EQ(TestDesktop::awaitRun("alpha"), QByteArrayList{Paths::toNative(file)});
    }
    EXPECT_FALSE(dir.exists("pwned"));

    // An application that takes URIs gets one argument that names the same file (GIO hands a
    // local file over as its path).
    TestDesktop::clearRuns();
    openWith("a b.txt");
    nav().confirmOpenWith(rowNamed("Beta Viewer"));
    const QByteArrayList uri = TestDesktop::awaitRun("beta");
    ASSERT_EQ(uri.size(), 1);
    // Either form is accepted: the plain path, or a file URL that decodes to it, in which the
    // space of "a b.txt" would be written as %20.
    EXPECT_TRUE(uri[0] == Paths::toNative(files[0]) || Paths::fromFileUrl(QUrl::fromEncoded(uri[0])) == files[0]) << uri[0].toStdString();
    ::unlink(dir.native("caf\xe9.txt").constData());
}

TEST_F(OpenWith, PickerKeysWrapAndADesktopEntryIsLaunchedOnlyAfterTheQuestion)
{
    openWith("a.txt");
    ASSERT_EQ(nav().openWithApps->size(), 2);
    // With two rows, Up from row 0 gives 1, and Down from row 1 wraps back to 0.
    bench->send(press(Qt::Key_Up));
    EXPECT_EQ(nav().openWithSelection.get(), 1) << "Up on the first row wraps";
    bench->send(press(Qt::Key_Down));
    EXPECT_EQ(nav().openWithSelection.get(), 0);
    // Valid rows are 0 and 1. The picker has to stay open, which the Escape below then closes.
    nav().confirmOpenWith(5);
    EXPECT_TRUE(nav().isOpenWithPickerOpen) << "a row outside the list opens nothing";
    bench->send(press(Qt::Key_Escape));
    EXPECT_FALSE(nav().isOpenWithPickerOpen);

    // The launcher lies in the listed folder as an ordinary file, so x on it leads to a question
    // instead of the picker.
    TestDesktop::writeLauncher(dir.path());
    openWith("launcher.desktop");
    EXPECT_EQ(state().activeDosDialog()->title, "LAUNCH");
    EXPECT_EQ(state().activeDosDialog()->message, "Launch this application?\nlauncher.desktop");
    bench->send(letter('y'));
    // An empty list proves that the script ran and got no arguments, as a timeout would return the
    // marker text instead.
    EXPECT_EQ(TestDesktop::awaitRun("launcher"), QByteArrayList{});
    // The record can appear before the program has finished its side of the launch, so the error
    // is read once the pending launch is gone.
    ASSERT_TRUE(waitUntil([&] { return !nav().pendingAppLaunch->has_value(); }));
    EXPECT_FALSE(state().errorMessage->has_value());
}

// Goes through the whole program: key events are sent to the real window and the result is read
// from the overlay it shows, not from the navigation state alone.
TEST(OpenWithWindow, XOnATextFileListsTheDesktopsApplications)
{
    TestDir dir;
    dir.file("a.txt", "text\n");
    ScopedSettings settings;
    // Folder and language are stored before the application is constructed, so that it starts with
    // them.
    settings.store().set("startupDirectory", dir.path());
    settings.store().set("appLanguage", "english");
    auto app = std::make_unique<QuorinApp>();
    app->show();
    AppState &state = app->state();
    state.refreshAllFilers(false);
    // The listing arrives later than the call, and index 1, the text file, exists only once both
    // entries are there.
    ASSERT_TRUE(waitUntil([&] { return state.entries(PaneSide::left).size() == 2; }));
    state.setSelection(1, PaneSide::left, true);

    QTest::keyClick(app->window().windowHandle(), Qt::Key_X);
    OverlayHost *host = app->window().rootView()->overlayHost();
    // The candidates are looked up in the background, so the picker does not appear within the key
    // press itself.
    ASSERT_TRUE(waitUntil([&] { return host->currentSlot() == OverlaySlot::openWithPicker; }));
    auto *box = qobject_cast<DosListBox *>(host->currentOverlay());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->content().title, "OPEN WITH");
    EXPECT_EQ(box->content().titleInfo, "a.txt");
    ASSERT_EQ(box->content().rows.size(), 2);
    // A row's first line is a list of pieces: the name, then a tag if there is one. Beta Viewer
    // has two pieces and Alpha Editor one.
    EXPECT_EQ(box->content().rows[0].lines[0][0].text, "Beta Viewer");
    EXPECT_EQ(box->content().rows[0].lines[0][1].text, "default");
    EXPECT_EQ(box->content().rows[1].lines[0][0].text, "Alpha Editor");
    EXPECT_EQ(box->content().rows[1].lines[0].size(), 1) << "no tag";

    QTest::keyClick(app->window().windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(state.navigation().isOpenWithPickerOpen);
    // The application is destroyed here, while its settings and folder still exist, and the
    // termination handler is emptied afterwards so that none set during the run stays behind.
    app.reset();
    AppTerminationGate::setHandler({});
}
