// Opening files in the viewer: every kind the dispatch knows, through the state as Return on a
// file does, with real files and the real loaders.
#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"

#include "AppStateFixture.h"
#include "ScopedLanguage.h"
#include "WordDocumentFixture.h"
#include "HangBound.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Double-byte characters are mixed with half-width katakana, which Shift_JIS stores in one byte
// each: B6 C5 at the end of the first row are the ｶﾅ of the expected text.
const QByteArray shiftJisText = QByteArrayLiteral(
    "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x82\xC5\x82\xB7\x81\x42\x94\xBC\x8A\x70\xB6\xC5"
    "\x82\xE0\x8F\xAD\x82\xB5\x81\x42");

// The tests drive the viewer but read the text, its encoding label and the path on screen from the
// editor, because that is where a loaded text ends up.
class ViewerOpening : public ::testing::Test {
protected:
    AppState &state() { return *f.state; }
    Viewer &viewer() { return f.state->viewer(); }
    Editor &editor() { return f.state->editor(); }

    // Opens a file as Return on it does and waits until its text load has been applied.
    void openAndWait(const QString &path)
    {
        viewer().openViewerForFile(path);
        // The task is empty once the result has been applied, and also when no load was started,
        // so such files do not wait. A fatal assertion leaves only this helper: the test that
        // called it goes on with its own checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer().previewLoadTask.has_value(); }, HangBound::milliseconds)) << path.toStdString();
    }
    QString text() { return editor().editorText; }

    AppStateInTestDir f;
};

} // namespace

TEST_F(ViewerOpening, TextInItsEncoding)
{
    struct Row {
        const char *name;
        QByteArray content;
        QString text;
        QString label;
    };
    // The first content is 13 bytes long for 11 characters, since é and ö take two bytes each in
    // UTF-8. The last row has no name extension that could mark it as text.
    const Row rows[] = {
        {"utf8.txt", "h\xC3\xA9llo w\xC3\xB6rld", QString::fromUtf8("h\xC3\xA9llo w\xC3\xB6rld"), "UTF-8"},
        // HTML shows the text of its body.
        {"page.html", "<html><body><h1>Title</h1><p>One &amp; two</p></body></html>", "Title\nOne & two", "UTF-8"},
        {"notes", "Plain words without a name extension.", "Plain words without a name extension.", "UTF-8"},
    };
    for (const Row &row : rows) {
        const QString path = f.dir.file(row.name, row.content);
        openAndWait(path);
        EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::text) << row.name;
        EXPECT_EQ(text(), row.text) << row.name;
        EXPECT_EQ(editor().textEncodingLabel.get(), row.label) << row.name;
        EXPECT_EQ(editor().editorURL.get(), path);
        // The size is that of the file, not of the text shown: 13 for utf8.txt, and for page.html
        // the markup counts too.
        EXPECT_EQ(editor().textFileByteSize.get(), row.content.size());
        EXPECT_FALSE(viewer().isTextPreviewTruncated.get());
        EXPECT_FALSE(viewer().viewerSkipReason->has_value());
    }
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::viewer);
}

// The legacy code pages are tried in the order of the user's languages: a Japanese user's file
// in Shift_JIS.
TEST_F(ViewerOpening, ShiftJisForAJapaneseUser)
{
    const ScopedLanguage japanese("ja");
    // Stops here if the switch did not reach the system locale; the decoding checks below would
    // then fail for a reason that has nothing to do with the viewer.
    ASSERT_EQ(QLocale::system().uiLanguages().value(0), "ja");
    openAndWait(f.dir.file("sjis.txt", shiftJisText));
    EXPECT_EQ(text(), QString::fromUtf8("日本語のテキストです。半角ｶﾅも少し。"));
    EXPECT_EQ(editor().textEncodingLabel.get(), "Shift_JIS");
}

TEST_F(ViewerOpening, OnlyTheHeadOfALongFileIsRead)
{
    // The limit is 65536: of 100000 bytes the first 65536 are shown and the flag is set, while the
    // size still reports the full 100000.
    openAndWait(f.dir.file("long.txt", QByteArray(100000, 'x')));
    EXPECT_EQ(text().size(), 65536);
    EXPECT_TRUE(viewer().isTextPreviewTruncated.get());
    EXPECT_EQ(editor().textFileByteSize.get(), 100000);

    openAndWait(f.dir.file("exact.txt", QByteArray(65536, 'y')));
    EXPECT_EQ(text().size(), 65536);
    EXPECT_FALSE(viewer().isTextPreviewTruncated.get()) << "exactly the limit is the whole file";
}

TEST_F(ViewerOpening, ExtractedDocuments)
{
    // The legacy-document stand-in library next to the test program "extracts" the file's bytes.
    openAndWait(f.dir.file("letter.lwp", "Dear reader"));
    EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::text);
    EXPECT_EQ(text(), "lwp:Dear reader");
    EXPECT_TRUE(viewer().isExtractedTextPreview.get());
    EXPECT_EQ(editor().textEncodingLabel.get(), "");

    // A Word document through the converter.
    const QString doc = f.dir("memo.doc");
    ASSERT_TRUE(writeMinimalWordDocument(doc, "Quarterly figures\r"));
    openAndWait(doc);
    EXPECT_TRUE(text().contains("Quarterly figures")) << text().toStdString();
    EXPECT_EQ(editor().textEncodingLabel.get(), "UTF-8");

    // A document that gives no text is shown by the generic preview.
    const QString empty = f.dir.file("empty.pub", "NULL");
    // That there is no text shows only once the extractor has run, so the kind is checked after
    // the wait.
    openAndWait(empty);
    EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::preview);
    EXPECT_EQ(editor().editorURL.get(), empty);
    // letter.lwp had set this flag; it must not stick to a later file.
    EXPECT_FALSE(viewer().isExtractedTextPreview.get());

    // A .doc that is really plain text is read as text, not converted.
    openAndWait(f.dir.file("plain.doc", "Just typed into a file called doc."));
    EXPECT_EQ(text(), "Just typed into a file called doc.");
    EXPECT_FALSE(viewer().isExtractedTextPreview.get());
}

TEST_F(ViewerOpening, PreviewIconAndSkippedFiles)
{
    // The preview kind is chosen without a text load, so the signature bytes alone are enough and
    // nothing has to be waited for.
    const QString png = f.dir.file("photo.png", QByteArrayLiteral("\x89PNG\r\n\x1a\n"));
    viewer().openViewerForFile(png);
    EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::preview);
    EXPECT_EQ(editor().editorURL.get(), png);
    EXPECT_FALSE(viewer().previewLoadTask.has_value());

    viewer().openViewerForFile(f.dir.file("disk.dmg", "x"));
    EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::unsupported);
    EXPECT_EQ(viewer().viewerSkipReason.get(), state().localized("preview.no_disk_image"));

    // This document is a folder: writing index.apxl inside it creates old.key as a directory, and
    // the viewer is given that directory.
    f.dir.file("old.key/index.apxl", "<xml/>");
    viewer().openViewerForFile(f.dir("old.key"));
    EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::unsupported);
    EXPECT_EQ(viewer().viewerSkipReason.get(), state().localized("preview.keynote_old"));

    openAndWait(f.dir("missing.txt"));
    EXPECT_EQ(viewer().viewerSkipReason.get(), state().localized("preview.open_failed"));
}

TEST_F(ViewerOpening, SpecialFilesShowTheirIconAndAreNeverRead)
{
    f.dir.symlink("null.txt", "/dev/null");
    // The name extensions would otherwise lead to the text reader, the Word converter and the
    // extractor, so the special file has to be noticed before any of them opens it. Opening a FIFO
    // for reading normally blocks until a writer comes, and none does here.
    const QStringList specials = {f.dir.fifo("pipe.txt"), f.dir.fifo("pipe.doc"), f.dir.fifo("pipe.lwp"),
                                  f.dir("null.txt")};
    for (const QString &path : specials) {
        QElapsedTimer timer;
        timer.start();
        viewer().openViewerForFile(path);
        EXPECT_LT(timer.elapsed(), 2000) << path.toStdString();
        EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::unsupported) << path.toStdString();
        EXPECT_FALSE(viewer().viewerSkipReason->has_value()) << "the icon, not a reason";
        EXPECT_EQ(editor().editorURL.get(), path);
        EXPECT_FALSE(viewer().previewLoadTask.has_value()) << "no load was started";
    }
    EXPECT_TRUE(Jobs::waitForIdle(HangBound::duration)) << "no worker is left blocked";
}

TEST_F(ViewerOpening, EntriesOfTheFileList)
{
    const QString path = f.dir.file("a.txt", "alpha");
    FileEntry entry;
    entry.name = "a.txt";
    entry.url = path;
    viewer().openViewer(entry);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text() == "alpha"; }, HangBound::milliseconds));

    // Return on the file already shown changes nothing and reads nothing again.
    const int generation = viewer().previewLoadGeneration;
    // The unchanged generation shows that no new load was started; the text alone could not, since
    // a second read would give the same "alpha".
    viewer().openViewer(entry);
    EXPECT_EQ(viewer().previewLoadGeneration, generation);
    EXPECT_EQ(text(), "alpha");

    // A row of an FTP listing has no local file.
    FileEntry remote;
    remote.name = "r.txt";
    remote.url = "ftp://host/r.txt";
    viewer().openViewer(remote);
    EXPECT_EQ(state().errorMessage.get(), state().localized("ftp.file"));
    EXPECT_EQ(editor().editorURL.get(), path);
}

TEST_F(ViewerOpening, IconPreviewAndClearing)
{
    const QString folder = f.dir.folder("sub");
    viewer().presentIconPreview(folder);
    EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::unsupported);
    // Both counters are taken after the first call, so a change can come only from the repeated
    // one. Its trailing slash must not make the folder count as a different path.
    const int token = viewer().ftpPreviewToken;
    const int generation = viewer().previewLoadGeneration;
    viewer().presentIconPreview(folder + "/");
    EXPECT_EQ(viewer().ftpPreviewToken, token) << "the icon is shown already";
    EXPECT_EQ(viewer().previewLoadGeneration, generation);

    viewer().clearViewerPreview();
    EXPECT_EQ(viewer().viewerKind.get(), ViewerContentKind::none);
    EXPECT_FALSE(editor().editorURL->has_value());
    const int cleared = viewer().ftpPreviewToken;
    viewer().clearViewerPreview();
    EXPECT_EQ(viewer().ftpPreviewToken, cleared) << "clearing an empty viewer writes nothing";

    // The first clear moved the generation on by one and the second by none; this call adds the
    // other one, although no load is running.
    viewer().cancelPreviewLoad();
    EXPECT_EQ(viewer().previewLoadGeneration, generation + 2) << "a cancellation always starts a new generation";
}
