// The DOS dialog derived from the pending states: precedence, texts, buttons, keys and answers.
#include "AppStateFixture.h"
#include "Features/Editor/Editor.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Navigation/Navigation.h"
#include "Models/DosDialogKeys.h"
#include "State/AppState.h"

#include <gtest/gtest.h>

namespace {

// Holds one application state and drives it as the keyboard would. Several tests replace the state
// by a new one between rows, so that nothing pending carries over.
class DosDialogs : public ::testing::Test, protected AppStateInTestDir {
protected:
    void SetUp() override
    {
        // The counter is tied to the state that exists now. A test that replaces the state loses
        // this connection, so the tests that count terminations keep the first one.
        QObject::connect(state.get(), &AppState::applicationTerminationRequested, [this] { ++terminations; });
    }

    QString title() const
    {
        // A missing dialog gets a text of its own, so a table row can expect it like any title.
        const auto dialog = state->activeDosDialog();
        return dialog ? dialog->title : QStringLiteral("<none>");
    }
    // Without a dialog this is the message of a default one, so a caller need not check first.
    QString message() const { return state->activeDosDialog().value_or(DosDialog{}).message; }
    // This passes a key code and no character, while the next helper passes a character with the
    // code 0xFFFF. A test thus takes one of the two ways into the key handling at a time.
    bool key(uint16_t code, bool shift = false) { return state->handleDosDialogKey(std::nullopt, code, shift); }
    bool letter(const char *c, bool shift = false) { return state->handleDosDialogKey(QString(c), 0xFFFF, shift); }

    static PendingDelete localDelete(const QStringList &urls, bool folders = false)
    {
        PendingDelete d;
        d.urls = urls;
        d.deletingFolders = folders;
        // The "From:" line of the question comes from this label, which is derived from the paths:
        // /t/a.txt and /t/b.txt give /t.
        d.sourceLabel = AppState::directoryLabel(urls);
        return d;
    }
    // Marks unsaved text in the left pane's stored snapshot and leaves the shown editor alone. A
    // test that needs the shown editor to be dirty sets that flag itself.
    void makeEditorDirty()
    {
        PaneEditorSnapshot snapshot;
        snapshot.face.isDirty = true;
        state->pane(PaneSide::left).editorSnapshot = snapshot;
    }

    int terminations = 0;
};

// Counts from 1, so names(9) ends with /src/f9 and the last name equals the number of items.
QStringList names(int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << QStringLiteral("/src/f%1").arg(i);
    return out;
}

} // namespace

TEST_F(DosDialogs, PrecedenceDecidesWhichPendingStateIsShown)
{
    struct Row {
        const char *label;
        std::function<void(AppState &)> set;
        const char *expected;
    };
    // Most rows set two neighbouring states and name the one that must win, so the later rows form
    // a chain: large file, layout switch, leaving the editor, folder action, launch, quit,
    // encoding choice. A state that is pending but asks nothing at its stage still blocks those
    // below it, which is why some rows expect no dialog rather than the lower one.
    const Row rows[] = {
        {"nothing pending", [](AppState &) {}, "<none>"},
        {"error above a delete",
         [](AppState &s) {
             s.reportError("boom");
             s.fileOperations().pendingDelete = localDelete({"/t/a"});
         },
         "ERROR"},
        {"drag choice above a copy confirmation",
         [](AppState &s) {
             s.fileOperations().pendingDragChoice = PendingDragChoice{{"/a/x"}, "/b"};
             s.fileOperations().pendingCopyMove = PendingCopyMove::local(CopyMoveKind::copy, {"/a/x"}, "/b");
         },
         "COPY / MOVE"},
        {"copy in its rename stage hides a quit",
         [](AppState &s) {
             // The batch copies into its own folder, where a new name is needed. While that name
             // is being asked for there is no dialog, and the quit has to wait.
             auto batch = PendingCopyMove::local(CopyMoveKind::copy, {"/a/x"}, "/a");
             batch.stage = PendingCopyMove::Rename{"/a/x"};
             s.fileOperations().pendingCopyMove = batch;
             s.pendingQuit = true;
         },
         "<none>"},
        {"FTP copy preparing hides a delete",
         [](AppState &s) {
             PendingFTPCopy ftp;
             // The copy is still being prepared, so it has no question yet, but a delete must not
             // slip in front of it.
             ftp.stage = PendingFTPCopy::Preparing{};
             s.ftp().pendingFTPCopy = ftp;
             s.fileOperations().pendingDelete = localDelete({"/t/a"});
         },
         "<none>"},
        {"folder delete", [](AppState &s) { s.fileOperations().pendingDelete = localDelete({"/t/a"}, true); }, "DELETE FOLDER(S)"},
        {"large file above a layout switch",
         [](AppState &s) {
             s.editor().pendingLargeEditURL = QString("/t/big.txt");
             s.pendingLayoutMode = LayoutMode::dualFiler;
         },
         "LARGE FILE"},
        {"layout switch above leaving the editor",
         [](AppState &s) {
             s.pendingLayoutMode = LayoutMode::dualFiler;
             s.editor().pendingExitEditorToViewer = true;
         },
         "LEAVE EDITOR"},
        {"leaving the editor above a folder action",
         [](AppState &s) {
             s.editor().pendingExitEditorToViewer = true;
             s.navigation().pendingFolderAction = PendingFolderAction{PendingFolderAction::Kind::panePair, "/l", "/l", "/r"};
         },
         "SAVE"},
        {"startup folder above a launch",
         [](AppState &s) {
             s.navigation().pendingFolderAction = PendingFolderAction{PendingFolderAction::Kind::startupDirectory, "/s", "/s", {}};
             s.navigation().pendingAppLaunch = PendingAppLaunch{"/usr/share/applications/x.desktop", "X", PendingAppLaunch::Stage::confirm};
         },
         "STARTUP"},
        {"launch above a quit",
         [](AppState &s) {
             s.navigation().pendingAppLaunch = PendingAppLaunch{"/x.desktop", "X", PendingAppLaunch::Stage::starting};
             s.pendingQuit = true;
         },
         "LAUNCH"},
        {"quit above the encoding choice",
         [](AppState &s) {
             s.pendingQuit = true;
             s.editor().isEncodingPickerOpen = true;
         },
         "QUIT"},
        {"encoding choice alone", [](AppState &s) { s.editor().isEncodingPickerOpen = true; }, "SAVE ENCODING"},
    };
    for (const Row &row : rows) {
        // A new state for each row, since a state left pending by an earlier row could rank higher
        // and be shown instead.
        state = std::make_unique<AppState>();
        row.set(*state);
        EXPECT_EQ(title(), row.expected) << row.label;
    }
}

TEST_F(DosDialogs, ARunningTransferHidesEveryDialogUntilItEnds)
{
    // The error is reported before the transfer starts and stays stored behind it. Once the
    // transfer is cleared, the same error must appear with its text intact.
    state->reportError("disk full");
    const auto meter = state->beginTransfer("COPY", "a.txt", 1, 1);
    EXPECT_FALSE(state->activeDosDialog());
    EXPECT_FALSE(state->hasActiveDosDialog());
    EXPECT_FALSE(letter("q")) << "the transfer takes the keys, not the dialog";
    state->clearTransfer(meter);
    EXPECT_EQ(title(), "ERROR");
    EXPECT_EQ(message(), "disk full");
}

TEST_F(DosDialogs, MessagesOfCopyMoveDragAndDelete)
{
    // The same archive member with different source labels. The label and the member's name are
    // joined with exactly one slash: "/arc.zip/dir/" and "/arc.zip/dir" both give
    // "/arc.zip/dir/x.txt". With an empty label the bare name x.txt is shown.
    auto archiveConflict = [](const QString &fromLabel) {
        auto batch = PendingCopyMove::local(CopyMoveKind::copy, {"/arc.zip/dir/x.txt"}, "/dest");
        batch.archiveSources = {ArchiveOperand{"/arc.zip", "dir/x.txt", "x.txt", false}};
        batch.fromLabel = fromLabel;
        batch.stage = PendingCopyMove::Conflict{"/arc.zip/dir/x.txt", "/dest/x.txt"};
        return batch;
    };
    // The batch comes in by value, so the caller's copy stays as it was. The destination label is
    // overwritten each time, and leaving it out means an empty one.
    auto withStage = [](PendingCopyMove batch, PendingCopyMove::Stage stage, QString toLabel = {}) {
        batch.stage = stage;
        batch.toLabel = toLabel;
        return batch;
    };
    struct Row {
        const char *label;
        std::function<void(AppState &)> set;
        QString expected;
    };
    // The layout of the text depends on the number of items and the kind. A single copied file is
    // named on top, while a move or several items put From and To first and the names below. At
    // most eight names are listed. With nine, the last line gives the total of 9, not the one name
    // left out.
    const Row rows[] = {
        {"local delete of two files", [](AppState &s) { s.fileOperations().pendingDelete = localDelete({"/t/a.txt", "/t/b.txt"}); },
         "From: /t\n\na.txt\nb.txt"},
        {"copy of one file names it first",
         [](AppState &s) { s.fileOperations().pendingCopyMove = PendingCopyMove::local(CopyMoveKind::copy, {"/a/f"}, "/b"); },
         "f\n\nFrom: /a\nTo: /b"},
        {"move of one file is a From/To list",
         [](AppState &s) { s.fileOperations().pendingCopyMove = PendingCopyMove::local(CopyMoveKind::move, {"/a/f"}, "/b"); },
         "From: /a\nTo: /b\n\nf"},
        {"nine names show eight and the count",
         [](AppState &s) { s.fileOperations().pendingCopyMove = PendingCopyMove::local(CopyMoveKind::copy, names(9), "/b"); },
         "From: /src\nTo: /b\n\nf1\nf2\nf3\nf4\nf5\nf6\nf7\nf8\n\u2026 (9 items)"},
        {"eight names have no count line",
         [](AppState &s) { s.fileOperations().pendingCopyMove = PendingCopyMove::local(CopyMoveKind::copy, names(8), "/b"); },
         "From: /src\nTo: /b\n\nf1\nf2\nf3\nf4\nf5\nf6\nf7\nf8"},
        {"labels replace the derived folders",
         [](AppState &s) {
             // The two sources lie in different folders, which would otherwise be listed one under
             // the other as in the drag row. The label takes the place of both.
             auto batch = PendingCopyMove::local(CopyMoveKind::move, {"/a/f", "/c/g"}, "/b");
             batch.fromLabel = "ARC";
             batch.toLabel = "ftp://h/x";
             s.fileOperations().pendingCopyMove = batch;
         },
         "From: ARC\nTo: ftp://h/x\n\nf\ng"},
        {"local conflict",
         [&](AppState &s) {
             s.fileOperations().pendingCopyMove = withStage(PendingCopyMove::local(CopyMoveKind::move, {"/a/f"}, "/b"),
                                           PendingCopyMove::Conflict{"/a/f", "/b/f"});
         },
         "Move:\nFrom: /a/f\nTo: /b/f\n\nalready exists"},
        {"conflict with a destination label",
         [&](AppState &s) {
             // The real target is /b/f, but the label wins: "/z.zip/in/" followed by the file's
             // name gives /z.zip/in/f.
             s.fileOperations().pendingCopyMove = withStage(PendingCopyMove::local(CopyMoveKind::copy, {"/a/f"}, "/b"),
                                           PendingCopyMove::Conflict{"/a/f", "/b/f"}, "/z.zip/in/");
         },
         "Copy:\nFrom: /a/f\nTo: /z.zip/in/f\n\nalready exists"},
        {"archive conflict, label ending in a slash", [&](AppState &s) { s.fileOperations().pendingCopyMove = archiveConflict("/arc.zip/dir/"); },
         "Copy:\nFrom: /arc.zip/dir/x.txt\nTo: /dest/x.txt\n\nalready exists"},
        {"archive conflict, label without a slash", [&](AppState &s) { s.fileOperations().pendingCopyMove = archiveConflict("/arc.zip/dir"); },
         "Copy:\nFrom: /arc.zip/dir/x.txt\nTo: /dest/x.txt\n\nalready exists"},
        {"archive conflict, no label", [&](AppState &s) { s.fileOperations().pendingCopyMove = archiveConflict(""); },
         "Copy:\nFrom: x.txt\nTo: /dest/x.txt\n\nalready exists"},
        {"drag choice",
         [](AppState &s) { s.fileOperations().pendingDragChoice = PendingDragChoice{{"/a/x", "/c/y"}, "/b"}; },
         "From: /a\n/c\nTo: /b\n\nx\ny"},
        {"FTP conflict",
         [](AppState &s) {
             PendingFTPCopy ftp;
             ftp.stage = PendingFTPCopy::Conflict{"/pub/a.txt", "/home/u/a.txt"};
             s.ftp().pendingFTPCopy = ftp;
         },
         "Copy:\nFrom: /pub/a.txt\nTo: /home/u/a.txt\n\nalready exists"},
        {"FTP copy of one remote item",
         [](AppState &s) {
             PendingFTPCopy ftp;
             // One item in all, so this takes the same form as a local copy of one file, with the
             // name on top.
             ftp.items = {FTPRemoteItem{"a.txt", "/pub/a.txt", false}};
             ftp.sourceLabel = "ftp://h/pub";
             ftp.destinationLabel = "/home/u";
             s.ftp().pendingFTPCopy = ftp;
         },
         "a.txt\n\nFrom: ftp://h/pub\nTo: /home/u"},
        {"FTP upload lists remote names before local ones",
         [](AppState &s) {
             PendingFTPCopy ftp;
             // One remote and one local item count together as two, which gives the list form
             // although each list holds a single entry.
             ftp.items = {FTPRemoteItem{"r", "/pub/r", true}};
             ftp.localSources = {"/home/u/l.txt"};
             ftp.sourceLabel = "S";
             ftp.destinationLabel = "D";
             s.ftp().pendingFTPCopy = ftp;
         },
         "From: S\nTo: D\n\nr\nl.txt"},
        {"leaving the editor with nothing unsaved", [](AppState &s) { s.pendingLayoutMode = LayoutMode::dualFiler; },
         "Leave EDITOR and switch layout?"},
    };
    for (const Row &row : rows) {
        state = std::make_unique<AppState>();
        row.set(*state);
        EXPECT_EQ(message(), row.expected) << row.label;
    }

    // The layout question is the same as in the last row of the table. The unsaved snapshot is the
    // one difference, and it alone turns the message into the warning.
    state = std::make_unique<AppState>();
    makeEditorDirty();
    state->pendingLayoutMode = LayoutMode::dualFiler;
    EXPECT_EQ(message(), "EDITOR has unsaved changes.\nSwitch layout anyway?");
}

TEST_F(DosDialogs, LargeFileOfferNamesTheSizeAndTheLimit)
{
    state->editor().pendingLargeEditURL = QString("/t/big.log");
    // The text is taken from the translations and filled in here, so the test checks the two sizes
    // and not the wording.
    const QString format = state->localized("dialog.large_file");
    // With a size of 0 the dialog has no exact figure to show, so it gives the limit with a plus
    // sign.
    state->editor().textFileByteSize = 0;
    EXPECT_EQ(message(), format.arg("256.0 KB+", "256.0 KB"));
    // 300000 / 1024 is 292.97, shown with one decimal as 293.0 KB.
    state->editor().textFileByteSize = 300000;
    EXPECT_EQ(message(), format.arg("293.0 KB", "256.0 KB"));
}

TEST_F(DosDialogs, ButtonsCaptionsAndDestructiveFlags)
{
    struct Row {
        const char *label;
        std::function<void(AppState &)> set;
        QStringList captions;
        QList<bool> destructive;
    };
    // The key before the colon belongs to the action's id and the text after it to the label. The
    // flags mark the answers that lose something: deleting, overwriting, leaving or quitting, and
    // for the save question the second button instead of the first. Copy and move are not marked.
    const Row rows[] = {
        {"error", [](AppState &s) { s.reportError("x"); }, {" OK "}, {false}},
        {"delete", [](AppState &s) { s.fileOperations().pendingDelete = localDelete({"/t/a"}); }, {" Y:OK ", " N:Cancel "}, {true, false}},
        {"copy", [](AppState &s) { s.fileOperations().pendingCopyMove = PendingCopyMove::local(CopyMoveKind::copy, {"/a/f"}, "/b"); },
         {" Y:OK ", " N:Cancel "}, {false, false}},
        {"layout switch: the caption follows the id, not the label",
         [](AppState &s) { s.pendingLayoutMode = LayoutMode::dualFiler; }, {" Y:OK ", " N:Cancel "}, {true, false}},
        {"conflict",
         [](AppState &s) {
             auto batch = PendingCopyMove::local(CopyMoveKind::copy, {"/a/f"}, "/b");
             batch.stage = PendingCopyMove::Conflict{"/a/f", "/b/f"};
             s.fileOperations().pendingCopyMove = batch;
         },
         {" O:Overwrite ", " S:Skip ", " A:Abort "}, {true, false, false}},
        {"drag", [](AppState &s) { s.fileOperations().pendingDragChoice = PendingDragChoice{{"/a/x"}, "/b"}; },
         {" C:Copy ", " M:Move ", " N:Cancel "}, {false, false, false}},
        {"large file", [](AppState &s) { s.editor().pendingLargeEditURL = QString("/x"); }, {" X:Open With ", " N:Cancel "}, {false, false}},
        {"save on leaving the editor", [](AppState &s) { s.editor().pendingExitEditorToViewer = true; },
         {" Y:Save ", " N:Don't Save "}, {false, true}},
        {"quit", [](AppState &s) { s.pendingQuit = true; }, {" Y:OK ", " N:Cancel "}, {true, false}},
        {"launch starting",
         [](AppState &s) { s.navigation().pendingAppLaunch = PendingAppLaunch{"/x", "X", PendingAppLaunch::Stage::starting}; }, {}, {}},
    };
    for (const Row &row : rows) {
        state = std::make_unique<AppState>();
        row.set(*state);
        const auto dialog = state->activeDosDialog();
        // A launch under way must still produce a dialog, just one without buttons. This check
        // keeps its empty lists from being mistaken for a missing dialog.
        ASSERT_TRUE(dialog) << row.label;
        QStringList captions;
        QList<bool> destructive;
        for (const DosDialogAction &action : dialog->actions) {
            captions << action.buttonTitle();
            destructive << action.isDestructive;
        }
        EXPECT_EQ(captions, row.captions) << row.label;
        EXPECT_EQ(destructive, row.destructive) << row.label;
    }

    state = std::make_unique<AppState>();
    state->editor().isEncodingPickerOpen = true;
    const auto encodings = state->activeDosDialog();
    // Sixteen buttons fill the grid as four rows of four. The count is asserted because the lines
    // below read the first and last button.
    ASSERT_EQ(encodings->actions.size(), 16);
    EXPECT_EQ(encodings->actions.first().id, "enc:UTF-8");
    EXPECT_EQ(encodings->actions.first().buttonTitle(), " UTF-8 ");
    EXPECT_EQ(encodings->actions.last().id, "enc:CP949");
    EXPECT_TRUE(encodings->usesGrid());

    // Captions follow the language stored in the settings.
    state->setAppLanguage(AppLanguage::japanese);
    // The key stays O in Japanese, because it follows the id, while the caption is translated. OK
    // reads the same in both languages.
    EXPECT_EQ((DosDialogAction{"overwrite", "Overwrite", true}.buttonTitle()), " O:上書き ");
    EXPECT_EQ((DosDialogAction{"yes", "OK", false}.buttonTitle()), " Y:OK ");
}

TEST_F(DosDialogs, WithNoDialogKeysPassOnAndWithOneEveryKeyIsTaken)
{
    // False tells the caller that the key was not used, so it can go on to the panes. The focus
    // must not move either.
    EXPECT_FALSE(key(KeyCode::escape));
    EXPECT_FALSE(letter("y"));
    EXPECT_EQ(state->dosDialogActionIndex, 0);

    state->fileOperations().pendingDelete = localDelete({"/t/a"});
    // Neither key answers a delete question, yet both are reported as taken. Otherwise they would
    // act on whatever lies behind the dialog.
    EXPECT_TRUE(letter("q"));
    EXPECT_TRUE(key(KeyCode::tab));
    EXPECT_TRUE(state->fileOperations().pendingDelete->has_value()) << "a key that means nothing changes nothing";
}

TEST_F(DosDialogs, ArrowsWrapAndEveryKeyClampsTheFocusFirst)
{
    state->fileOperations().pendingDragChoice = PendingDragChoice{{"/a/x"}, "/b"}; // three buttons
    struct Step {
        int before;
        uint16_t code;
        int after;
    };
    // Tab does not move the focus, so its steps show the clamping alone: 7 becomes 2 and -3
    // becomes 0. With Right, 9 first becomes 2 and then wraps round to 0. In a dialog that is no
    // grid, Up and Down act like Left and Right.
    const Step steps[] = {
        {2, KeyCode::right, 0}, {0, KeyCode::left, 2}, {1, KeyCode::down, 2}, {1, KeyCode::up, 0},
        {7, KeyCode::tab, 2},   {-3, KeyCode::tab, 0}, {9, KeyCode::right, 0},
    };
    for (const Step &s : steps) {
        // None of these keys answers the dialog, so the drag choice stays pending and one state
        // serves every step.
        state->dosDialogActionIndex = s.before;
        EXPECT_TRUE(key(s.code));
        EXPECT_EQ(state->dosDialogActionIndex, s.after) << "from " << s.before << " with key " << s.code;
    }

    // Left over from an earlier dialog: 5 in a two-button dialog becomes 1, so Return cancels.
    state = std::make_unique<AppState>();
    state->fileOperations().pendingDelete = localDelete({"/t/a"});
    state->dosDialogActionIndex = 5;
    key(KeyCode::returnKey);
    EXPECT_FALSE(state->fileOperations().pendingDelete->has_value());
}

TEST_F(DosDialogs, UpAndDownInTheEncodingGridStayInTheColumn)
{
    // Four columns, filled row by row: UTF-8 CP932 Shift_JIS EUC-JP / UTF-16 LE UTF-16 BE
    // Windows-1252 Windows-1250 / Windows-1251 ... Windows-1257 / GB18030 Big5 EUC-KR CP949.
    state->editor().isEncodingPickerOpen = true;
    // Up and Down move by four places: UTF-16 BE at 5 goes to Windows-1253 at 9, and Big5 at 13
    // runs off the end and comes round to CP932 at 1. Left and Right ignore the rows and walk the
    // list in order, so EUC-JP at 3 leads to UTF-16 LE at 4 and the two ends are joined.
    const struct {
        const char *from;
        uint16_t code;
        const char *to;
    } steps[] = {
        {"UTF-8", KeyCode::down, "UTF-16 LE"},     {"CP932", KeyCode::down, "UTF-16 BE"},
        {"UTF-16 BE", KeyCode::down, "Windows-1253"}, {"Big5", KeyCode::down, "CP932"}, // round to the top
        {"Shift_JIS", KeyCode::up, "EUC-KR"},      {"Windows-1252", KeyCode::up, "Shift_JIS"},
        {"EUC-JP", KeyCode::right, "UTF-16 LE"},   {"UTF-16 LE", KeyCode::left, "EUC-JP"},
        {"CP949", KeyCode::right, "UTF-8"},        {"UTF-8", KeyCode::left, "CP949"},
    };
    for (const auto &step : steps) {
        // The start is looked up by id, so the table can name encodings instead of positions.
        state->dosDialogActionIndex = state->activeDosDialog()->indexOf(QStringLiteral("enc:") + step.from);
        EXPECT_TRUE(key(step.code));
        EXPECT_EQ(state->activeDosDialog()->actions[state->dosDialogActionIndex].label, step.to)
            << step.from << " with key " << step.code;
    }

    // A last row that is not full: Up from a column it leaves short lands on that column's
    // last button, and Down from there goes round to its top.
    DosDialog grid;
    // Six buttons make one full row, 0 to 3, and a short one with 4 and 5.
    for (int i = 0; i < 6; ++i)
        grid.actions.append({QStringLiteral("enc:%1").arg(i), {}, false});
    // Up from 1 goes round to the bottom of its column, which is 5. Column 2 has nothing in the
    // second row, so its last button is 2 itself and the focus stays. Down from 5 leaves the grid
    // and returns to 1.
    EXPECT_EQ(grid.movedFocus(1, -1, true), 5);
    EXPECT_EQ(grid.movedFocus(2, -1, true), 2);
    EXPECT_EQ(grid.movedFocus(5, +1, true), 1);
}

TEST_F(DosDialogs, KeyEffectsByKeyCodeLetterAndShift)
{
    // The id doubles as the label, since the effects are decided by which ids a dialog has.
    auto dialogWith = [](std::initializer_list<const char *> ids) {
        DosDialog d;
        for (const char *id : ids)
            d.actions.append({id, id, false});
        return d;
    };
    using K = DosDialogKeyEffect::Kind;
    const DosDialog conflict = dialogWith({"overwrite", "skip", "abort"});
    const DosDialog okCancel = dialogWith({"yes", "no"});
    const DosDialog save = dialogWith({"save", "discard"});
    const DosDialog drag = dialogWith({"drag_copy", "drag_move", "no"});
    const DosDialog large = dialogWith({"open_with", "no"});
    const DosDialog error = dialogWith({"ok"});
    // The dialog is held by reference, so the dialogs have to be declared before the table and
    // outlive it.
    struct Row {
        const char *label;
        const DosDialog &dialog;
        std::optional<QString> character;
        uint16_t code;
        bool shift;
        DosDialogKeyEffect expected;
    };
    // An expected effect lists its kind, the step of the focus, the button to press and whether
    // the answer is for all. A button of -1 means the one in focus. A letter counts in either
    // case, and it is the Shift flag that makes the answer hold for all: both "O" and "s" appear
    // here with it. Abort and cancel are kinds of their own and name no button, while an empty
    // effect means that the key does nothing.
    const Row rows[] = {
        {"Return presses the focused button", conflict, std::nullopt, KeyCode::returnKey, false, {K::press, 0, -1, false}},
        {"Shift+Return: for all", conflict, std::nullopt, KeyCode::returnKey, true, {K::press, 0, -1, true}},
        {"keypad Enter", okCancel, std::nullopt, KeyCode::keypadEnter, false, {K::press, 0, -1, false}},
        {"F3", okCancel, std::nullopt, KeyCode::f3, true, {K::press, 0, -1, true}},
        {"Esc cancels", conflict, std::nullopt, KeyCode::escape, false, {K::cancel}},
        {"o overwrites once", conflict, "o", 0xFFFF, false, {K::press, 0, 0, false}},
        {"Shift+O overwrites all", conflict, "O", 0xFFFF, true, {K::press, 0, 0, true}},
        {"Shift+S skips all", conflict, "s", 0xFFFF, true, {K::press, 0, 1, true}},
        {"a aborts without moving the focus", conflict, "a", 0xFFFF, false, {K::abort}},
        {"a means nothing without abort", okCancel, "a", 0xFFFF, false, {}},
        {"y presses yes", okCancel, "y", 0xFFFF, true, {K::press, 0, 0, true}},
        {"y presses save without yes", save, "y", 0xFFFF, false, {K::press, 0, 0, false}},
        {"n presses discard", save, "n", 0xFFFF, false, {K::press, 0, 1, false}},
        {"n cancels without discard", okCancel, "n", 0xFFFF, false, {K::cancel}},
        {"c copies a drop", drag, "c", 0xFFFF, false, {K::press, 0, 0, false}},
        {"m moves a drop", drag, "m", 0xFFFF, false, {K::press, 0, 1, false}},
        {"x opens with, never for all", large, "x", 0xFFFF, true, {K::press, 0, 0, false}},
        {"the error dialog has no letter", error, "y", 0xFFFF, false, {}},
        {"o means nothing without overwrite", okCancel, "o", 0xFFFF, false, {}},
        {"a key code in the table wins over its character", okCancel, "y", KeyCode::escape, false, {K::cancel}},
        {"arrows", okCancel, std::nullopt, KeyCode::up, false, {K::moveFocus, -1}},
    };
    // The effect is worked out from its arguments alone, without the state, so no row can
    // influence another.
    for (const Row &row : rows)
        EXPECT_EQ(DosDialogKeys::effect(row.dialog, row.character, row.code, row.shift), row.expected) << row.label;
}

TEST_F(DosDialogs, LettersAnswerAndNLeavesTheFocusInPlace)
{
    // No button is pressed for "n" here: it cancels, and so gives no position to move the focus
    // to.
    state->fileOperations().pendingDelete = localDelete({"/t/a"});
    state->dosDialogActionIndex = 0;
    letter("n");
    EXPECT_FALSE(state->fileOperations().pendingDelete->has_value());
    EXPECT_EQ(state->dosDialogActionIndex, 0);

    state->fileOperations().pendingDragChoice = PendingDragChoice{{"/a/x"}, "/b"};
    // The same with the focus on the second button, which tells an untouched focus from one set
    // back to 0.
    state->dosDialogActionIndex = 1;
    letter("n");
    EXPECT_FALSE(state->fileOperations().pendingDragChoice->has_value());
    EXPECT_EQ(state->dosDialogActionIndex, 1);
}

TEST_F(DosDialogs, EscOnAnErrorAboveADeleteClearsOnlyTheError)
{
    // The delete is pending first and the error comes above it. Esc answers the dialog that is
    // shown, after which the delete question must come up unanswered.
    state->fileOperations().pendingDelete = localDelete({"/t/a.txt"});
    state->reportError("oops");
    key(KeyCode::escape);
    EXPECT_FALSE(state->errorMessage->has_value());
    EXPECT_EQ(title(), "DELETE FILE(S)");
}

TEST_F(DosDialogs, LayoutQuestionSwitchesOnYesAndStaysOnCancel)
{
    state->refreshAllFilers(false);
    state->pendingLayoutMode = LayoutMode::dualFiler;
    // Cancelling drops the question and leaves the layout it started with. The same question is
    // then set again, so the switch below comes from the yes alone.
    key(KeyCode::escape);
    EXPECT_FALSE(state->pendingLayoutMode->has_value());
    EXPECT_EQ(state->layoutMode, LayoutMode::filerViewer);

    state->pendingLayoutMode = LayoutMode::dualFiler;
    letter("y");
    EXPECT_FALSE(state->pendingLayoutMode->has_value());
    EXPECT_EQ(state->layoutMode, LayoutMode::dualFiler);
}

TEST_F(DosDialogs, QuitQuestions)
{
    // "QUIT": Esc abandons the quit.
    state->pendingQuit = true;
    key(KeyCode::escape);
    // Both flags matter: the question has to be gone and the quit not confirmed, or a later quit
    // could pass without asking.
    EXPECT_FALSE(state->pendingQuit);
    EXPECT_FALSE(state->quitIsConfirmed);
    EXPECT_EQ(terminations, 0);

    // "QUIT": yes ends the application through its quit gate.
    state->pendingQuit = true;
    letter("y");
    EXPECT_FALSE(state->pendingQuit);
    EXPECT_TRUE(state->quitIsConfirmed);
    EXPECT_EQ(terminations, 1);

    // "SAVE" on quit: Don't Save drops the text, then quits.
    state->quitIsConfirmed = false;
    makeEditorDirty();
    // The flag of the shown editor is set besides the snapshot, so that dropping the text can be
    // seen on it after the answer.
    state->editor().isDirty = true;
    state->pendingQuit = true;
    EXPECT_EQ(title(), "SAVE");
    letter("n");
    EXPECT_FALSE(state->pendingQuit);
    EXPECT_FALSE(state->editor().isDirty);
    EXPECT_TRUE(state->quitIsConfirmed);
    // The counter runs on through the whole test, so each confirmed quit must add exactly one.
    EXPECT_EQ(terminations, 2);

    // "SAVE" on quit: Save hands over to saving, which quits when it is done (here at once:
    // no shown editor holds the text, so there is nothing it can write).
    state->quitIsConfirmed = false;
    state->pendingQuit = true;
    letter("y");
    EXPECT_FALSE(state->pendingQuit);
    EXPECT_TRUE(state->quitIsConfirmed);
    EXPECT_EQ(terminations, 3);
}

TEST_F(DosDialogs, EncodingChoiceSetsTheLabelOrKeepsIt)
{
    // The label starts as something other than the choice made below, so a change can be seen.
    state->editor().textEncodingLabel = QString("UTF-8");
    state->editor().isEncodingPickerOpen = true;
    state->dosDialogActionIndex = 2; // Shift_JIS
    // Down goes from 2 to 6 and Up back to 2, so Return has to pick Shift_JIS. It also shows that
    // moving the focus does not choose anything by itself.
    key(KeyCode::down);
    key(KeyCode::up);
    key(KeyCode::returnKey);
    EXPECT_EQ(state->editor().textEncodingLabel, "Shift_JIS");
    EXPECT_FALSE(state->editor().isEncodingPickerOpen);

    // Opened a second time, and closed without a choice. The label must still be the one picked
    // before, not the UTF-8 it began with.
    state->editor().isEncodingPickerOpen = true;
    key(KeyCode::escape);
    EXPECT_EQ(state->editor().textEncodingLabel, "Shift_JIS");
    EXPECT_FALSE(state->editor().isEncodingPickerOpen);
}

TEST_F(DosDialogs, ALaunchUnderWayCannotBeAnswered)
{
    // At this stage the dialog has no buttons, so Return finds nothing to press and Esc nothing to
    // cancel. The quit is set beneath it to catch a key that falls through to the next pending
    // state.
    state->navigation().pendingAppLaunch = PendingAppLaunch{"/x.desktop", "X", PendingAppLaunch::Stage::starting};
    state->pendingQuit = true;
    key(KeyCode::returnKey);
    key(KeyCode::escape);
    EXPECT_TRUE(state->navigation().pendingAppLaunch->has_value());
    EXPECT_TRUE(state->pendingQuit) << "nothing below the launch is answered instead";
}
