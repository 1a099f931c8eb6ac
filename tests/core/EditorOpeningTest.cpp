// Entering the editor: reading a whole file in its encoding, the size limit and the offer to
// open a larger file elsewhere, editing over the viewer's text, and the files it refuses.
#include "EditorFixture.h"
#include "Features/Navigation/Navigation.h"
#include "SettledJobs.h"


namespace {

class EditorOpening : public EditorTest {};

} // namespace

TEST_F(EditorOpening, ReadsTheWholeFileInTheEncodingFound)
{
    struct Row {
        const char *name;
        QByteArray content;
        QString text;
        QString label;
    };
    const Row rows[] = {
        {"utf8.txt", "gr\xC3\xBC\xC3\x9F dich\r\n", QString::fromUtf8("gr\xC3\xBC\xC3\x9F dich\r\n"), "UTF-8"},
        {"utf16be.txt", QByteArray("\xFE\xFF\x65\xE5\x67\x2C", 6), QString::fromUtf8("日本"), "UTF-16 BE"},
        {"utf16.txt", QByteArray("\xFF\xFE" "h\0i\0", 6), QStringLiteral("hi"), "UTF-16 LE"},
    };
    int nonce = editor().editorFocusNonce;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = f.dir.file(row.name, row.content);
        editor().openEditor(path);
        EXPECT_EQ(error(), "");
        EXPECT_EQ(state().rightMode.get(), RightPaneMode::editor);
        EXPECT_EQ(state().focusedSide(), PaneSide::right);
        EXPECT_EQ(editor().editorURL.get(), path);
        EXPECT_EQ(editor().editorText.get(), row.text);
        EXPECT_EQ(editor().textEncodingLabel.get(), row.label);
        EXPECT_EQ(editor().textFileByteSize.get(), row.content.size());
        EXPECT_FALSE(editor().isDirty.get());
        EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::text);
        EXPECT_GT(editor().editorFocusNonce.get(), nonce) << "the editor's text is asked to take the keyboard";
        nonce = editor().editorFocusNonce;
    }
}

TEST_F(EditorOpening, AFileAtTheLimitIsOfferedToAnotherApplication)
{
    const QString below = f.dir.file("below.txt", QByteArray(Editor::editorByteLimit - 1, 'a'));
    editor().openEditor(below);
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::editor);
    EXPECT_EQ(editor().editorText->size(), Editor::editorByteLimit - 1);
    editor().requestExitEditorToViewer();

    const QString at = f.dir.file("at.txt", QByteArray(Editor::editorByteLimit, 'b'));
    editor().openEditor(at);
    EXPECT_EQ(dialogTitle(), "LARGE FILE");
    EXPECT_EQ(state().activeDosDialog()->message,
              "This file is 256.0 KB, more than the editor takes (256.0 KB).\nOpen it with another application?");
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::viewer) << "the viewer shows the file meanwhile";
    EXPECT_EQ(editor().editorURL.get(), at);

    answer("no");
    EXPECT_EQ(dialogTitle(), "");
    EXPECT_FALSE(state().navigation().isOpenWithPickerOpen.get());
    EXPECT_EQ(editor().editorURL.get(), at) << "the viewer still shows it";

    // When the size cannot be read the message names the limit with a "+".
    editor().openEditor(at);
    editor().textFileByteSize = 0;
    EXPECT_EQ(state().activeDosDialog()->message,
              "This file is 256.0 KB+, more than the editor takes (256.0 KB).\nOpen it with another application?");
}

TEST_F(EditorOpening, EditsTheViewersTextOrReadsTheWholeFile)
{
    // A short file: the viewer's text is the file, so the editor takes it as it is (the disk
    // changed since, and the editor still shows what the user saw).
    const QString shortFile = f.dir.file("short.txt", "as viewed");
    view(shortFile);
    f.dir.file("short.txt", "changed on disk");
    editor().enterEditorMode();
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::editor);
    EXPECT_EQ(editor().editorText.get(), "as viewed");
    editor().requestExitEditorToViewer();

    // A long file: the viewer shows only its head; the editor reads all of it.
    const QString longFile = f.dir.file("long.txt", QByteArray(100000, 'x'));
    view(longFile);
    ASSERT_TRUE(viewer().isTextPreviewTruncated.get());
    editor().enterEditorMode();
    EXPECT_EQ(editor().editorText->size(), 100000);
    EXPECT_FALSE(viewer().isTextPreviewTruncated.get());
    editor().requestExitEditorToViewer();

    // HTML: the viewer shows the body text, the editor the markup.
    const QByteArray markup = "<html><body><p>Hello</p></body></html>";
    view(f.dir.file("page.html", markup));
    EXPECT_EQ(editor().editorText.get(), "Hello");
    editor().enterEditorMode();
    EXPECT_EQ(editor().editorText.get(), QString::fromUtf8(markup));
}

// E pressed while the viewer is still reading the file: the editor reads the whole file, and
// the viewer's load, when it ends, changes nothing in the editor.
TEST_F(EditorOpening, EnteringWhileTheViewerLoadsReadsTheWholeFile)
{
    const QString path = f.dir.file("notes.txt", "the whole text");
    viewer().openViewerForFile(path);
    ASSERT_TRUE(viewer().previewLoadTask.has_value());
    editor().enterEditorMode();
    EXPECT_EQ(editor().editorText.get(), "the whole text");
    type("!");
    ASSERT_TRUE(settleJobs());
    EXPECT_EQ(editor().editorText.get(), "the whole text!");
    EXPECT_TRUE(editor().isDirty.get());
}

// E with the file list focused while the editor holds unsaved HTML: the editor keeps the text.
TEST_F(EditorOpening, EnteringAgainNeverRereadsUnsavedText)
{
    const QString page = f.dir.file("page.html", "<p>one</p>");
    editor().openEditor(page);
    type(" two");
    state().setFocusedSide(PaneSide::left);
    editor().enterEditorMode();
    EXPECT_EQ(editor().editorText.get(), "<p>one</p> two");
    EXPECT_TRUE(editor().isDirty.get());
    EXPECT_EQ(state().focusedSide(), PaneSide::right);

    // Opening the same file for editing again shows it, with the changes.
    editor().openEditor(page);
    EXPECT_EQ(editor().editorText.get(), "<p>one</p> two");
}

TEST_F(EditorOpening, FilesTheEditorRefuses)
{
    const QString picture = f.dir.file("picture.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0'));
    const QString fifo = f.dir.fifo("pipe.txt");
    const QString undecodable = f.dir.file("broken.txt", QByteArray("\xFF\xFF\xFF\0\x81", 5));
    struct Row {
        const char *what;
        std::function<void()> act;
        QString message;
        bool keepsBuffer = false;
    };
    const Row rows[] = {
        {"an image", [&] { editor().openEditor(picture); }, "This file is preview-only (not editable as text)"},
        // A FIFO named like a text file is never opened: reading it would hold the window.
        {"a FIFO", [&] { editor().openEditor(fifo); }, "This file is preview-only (not editable as text)"},
        {"undecodable bytes", [&] { editor().openEditor(undecodable); }, "Cannot read as text: broken.txt", true},
        {"the image the viewer shows",
         [&] {
             viewer().openViewerForFile(picture);
             editor().enterEditorMode();
         },
         "This file is preview-only (not editable as text)"},
        {"an archive member in the viewer",
         [&] {
             viewer().viewerFromZip = true;
             editor().enterEditorMode();
             viewer().viewerFromZip = false;
         },
         "Cannot edit files inside an archive (read-only)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString before = f.dir.file("before.txt", "kept");
        view(before);
        row.act();
        EXPECT_EQ(error(), row.message);
        EXPECT_NE(state().rightMode.get(), RightPaneMode::editor);
        if (row.keepsBuffer) {
            EXPECT_EQ(editor().editorText.get(), "kept") << "the buffer keeps its earlier text";
        }
        dismissError();
        ASSERT_TRUE(settleJobs());
    }

    // Document text extracted for the viewer is not the file's text.
    view(f.dir.file("letter.lwp", "Dear reader"));
    ASSERT_TRUE(viewer().isExtractedTextPreview.get());
    editor().enterEditorMode();
    EXPECT_EQ(error(), state().localized("preview.extracted_readonly"));
    EXPECT_NE(state().rightMode.get(), RightPaneMode::editor);
}

TEST_F(EditorOpening, TheEntryUnderTheCursor)
{
    state().applyLayoutMode(LayoutMode::dualFiler);
    f.dir.folder("sub");
    const QString notes = f.dir.file("notes.txt", "list entry");
    state().refreshAllFilers(false);
    const auto cursorOn = [&](const QString &name) {
        const QList<FileEntry> rows = state().displayedEntries(PaneSide::left);
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].name == name)
                state().setSelection(i, PaneSide::left, true);
    };
    state().setFocusedSide(PaneSide::left);
    for (const char *name : {"..", "sub"}) {
        cursorOn(name);
        editor().enterEditorMode();
        EXPECT_EQ(error(), "No file to edit") << name;
        dismissError();
    }
    cursorOn("notes.txt");
    editor().enterEditorMode();
    EXPECT_EQ(state().dualContent(PaneSide::left), DualPaneContent::editor);
    EXPECT_EQ(editor().editorURL.get(), notes);
    EXPECT_EQ(editor().editorText.get(), "list entry");

    // The file the other pane already edits: the focus goes there, nothing is opened twice.
    state().setFocusedSide(PaneSide::right);
    editor().openEditor(notes);
    EXPECT_EQ(state().focusedSide(), PaneSide::left);
    EXPECT_EQ(state().dualContent(PaneSide::right), DualPaneContent::filer);
}

TEST_F(EditorOpening, TypingMarksTheBufferUnsavedOnlyInTheEditor)
{
    view(f.dir.file("viewed.txt", "read only"));
    editor().updateEditorText("changed");
    EXPECT_EQ(editor().editorText.get(), "read only") << "a viewer's text takes no edits";
    EXPECT_FALSE(editor().isDirty.get());

    editor().enterEditorMode();
    editor().updateEditorText("read only");
    EXPECT_TRUE(editor().isDirty.get()) << "every edit the text view reports counts";
    type("/");
    EXPECT_EQ(editor().editorText.get(), "read only/");
}
