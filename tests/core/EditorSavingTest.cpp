// Saving the editor's text: the bytes on disk in each encoding, the text round trip, the
// encoding question, and the buffers a save refuses to write over their files.
#include "EditorFixture.h"
#include "Features/FileOperations/FileOperations.h"
#include "FuseMount.h"
#include "Models/FileSystemError.h"
#include "SettledJobs.h"
#include "SmallVolume.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <sys/stat.h>

namespace {

class EditorSaving : public EditorTest {
protected:
    // Opens the file in the editor, replaces its text and saves it in the encoding.
    QByteArray saveAs(const QString &text, const QString &encoding)
    {
        const QString path = f.dir.file("saved.txt", "old");
        editor().openEditor(path);
        editor().updateEditorText(text);
        editor().beginEncodingPicker();
        answer("enc:" + encoding);
        editor().saveEditor();
        return f.dir.read("saved.txt");
    }
};

// The names in a folder, hidden ones (a save's temporary file) included.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The umask of this process, read without changing it.
mode_t processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:"))
                return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    return 022;
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.toUtf8().constData(), &st), 0) << path.toStdString();
    return st;
}

} // namespace

TEST_F(EditorSaving, WritesTheTextInTheChosenEncoding)
{
    const QString text = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F""e\r\n\xE2\x82\xAC");
    struct Row {
        const char *encoding;
        QString text;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"UTF-8", text, "Gr\xC3\xBC\xC3\x9F""e\r\n\xE2\x82\xAC"},
        {"Windows-1252", text, "Gr\xFC\xDF""e\r\n\x80"},
        {"UTF-16 BE", text, QByteArray("\xFE\xFF\0G\0r\0\xFC\0\xDF\0e\0\r\0\n\x20\xAC", 18)},
        {"UTF-16 LE", text, QByteArray("\xFF\xFEG\0r\0\xFC\0\xDF\0e\0\r\0\n\0\xAC\x20", 18)},
        {"Shift_JIS", QString::fromUtf8("日本語\n"), "\x93\xFA\x96\x7B\x8C\xEA\n"},
        {"EUC-JP", QString::fromUtf8("日本語"), "\xC6\xFC\xCB\xDC\xB8\xEC"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.encoding);
        EXPECT_EQ(saveAs(row.text, row.encoding), row.bytes);
        EXPECT_EQ(error(), "");
        EXPECT_FALSE(editor().isDirty.get());
        EXPECT_EQ(editor().editorText.get(), row.text) << "the choice converts nothing in the buffer";
        editor().requestExitEditorToViewer();
        ASSERT_TRUE(settleJobs());
    }
}

// A file opened and saved unchanged comes back byte for byte: its line endings of each kind,
// its no-break spaces and its encoding.
TEST_F(EditorSaving, AnUnchangedTextComesBackByteForByte)
{
    const QByteArray contents[] = {
        "crlf\r\nlines\r\n",
        "cr\rlines\r",
        "mixed\r\nbreaks\nand\rmore",
        "no-break\xC2\xA0space\xE2\x80\xA8line separator",
        "\xEF\xBB\xBF" "with a byte-order mark\n",
        QByteArray("\xFF\xFEh\0i\0\r\0\n\0", 10),
    };
    for (const QByteArray &content : contents) {
        SCOPED_TRACE(content.toStdString());
        const QString path = f.dir.file("round.txt", content);
        editor().openEditor(path);
        editor().updateEditorText(editor().editorText.get());
        editor().saveEditor();
        EXPECT_EQ(error(), "");
        EXPECT_EQ(f.dir.read("round.txt"), content);
        editor().requestExitEditorToViewer();
    }
}

// A file whose bytes do not all decode in the encoding found is refused, not repaired: a
// replacement character in the buffer would be saved over the bytes it stands for. The viewer
// still shows such a file, with the replacement character.
TEST_F(EditorSaving, ADamagedTextIsRefusedNotRepaired)
{
    struct Row {
        const char *what;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"UTF-16 LE, a low surrogate alone", QByteArray::fromHex("fffe41000add4200")},
        {"UTF-16 BE, a high surrogate at the end", QByteArray::fromHex("feff00410042d834")},
        {"UTF-16 LE without a mark, a low surrogate alone", QByteArray::fromHex("410042000add43004400")},
        {"UTF-16 LE, an odd last byte", QByteArray::fromHex("fffe4100420043")},
        {"UTF-8, a broken sequence past the first 4096 bytes", QByteArray(5000, 'a') + "\xC3("},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = f.dir.file("damaged.txt", row.bytes);
        editor().openEditor(path);
        EXPECT_EQ(error(), "Cannot read as text: damaged.txt");
        EXPECT_NE(state().rightMode.get(), RightPaneMode::editor);
        dismissError();
        state().applyLayoutMode(LayoutMode::filerViewer);
    }

    // E on what the viewer shows reads the file again instead of taking up the viewer's text.
    view(f.dir.file("shown.txt", rows[0].bytes));
    EXPECT_EQ(editor().editorText.get(), QString("A") + QChar::ReplacementCharacter + "B");
    editor().enterEditorMode();
    EXPECT_EQ(error(), "Cannot read as text: shown.txt");
    EXPECT_NE(state().rightMode.get(), RightPaneMode::editor);
    dismissError();
    // A replacement character the file really holds is edited as any other.
    view(f.dir.file("real.txt", "A\xEF\xBF\xBD" "B"));
    editor().enterEditorMode();
    EXPECT_EQ(error(), "");
    EXPECT_EQ(state().rightMode.get(), RightPaneMode::editor);
    EXPECT_EQ(editor().editorText.get(), QString("A") + QChar::ReplacementCharacter + "B");
}

TEST_F(EditorSaving, ATextTheEncodingCannotHoldIsNotWritten)
{
    EXPECT_EQ(saveAs(QString::fromUtf8("smile \xF0\x9F\x98\x80"), "Shift_JIS"), "old");
    EXPECT_EQ(error(), state().localized("save.encoding_unsupported").arg("Shift_JIS"));
    EXPECT_TRUE(editor().isDirty.get());

    // A file that can no longer be written (its folder became a file) stays as it was too.
    dismissError();
    editor().isDirty = false;
    const QString path = f.dir.file("sub/inner.txt", "inner");
    editor().openEditor(path);
    type(" changed");
    ASSERT_EQ(::rename(f.dir("sub").toUtf8().constData(), f.dir("gone").toUtf8().constData()), 0);
    f.dir.file("sub", "now a file");
    editor().saveEditor();
    EXPECT_TRUE(error().startsWith("Cannot save")) << error().toStdString();
    EXPECT_TRUE(editor().isDirty.get());
    EXPECT_EQ(f.dir.read("gone/inner.txt"), "inner");
}

TEST_F(EditorSaving, TheEncodingQuestion)
{
    const QString path = f.dir.file("enc.txt", "abc");
    view(path);
    EXPECT_TRUE(editor().canPickSaveEncoding()) << "chosen in the viewer already, before editing";
    editor().textEncodingLabel = "EUC-KR";
    editor().beginEncodingPicker();
    EXPECT_EQ(dialogTitle(), "SAVE ENCODING");
    EXPECT_EQ(state().dosDialogActionIndex.get(), 14);
    EXPECT_EQ(state().activeDosDialog()->actions.size(), 16);
    answer("enc:Big5");
    EXPECT_EQ(editor().textEncodingLabel.get(), "Big5");
    EXPECT_EQ(dialogTitle(), "");

    // Not while a prompt is open, nor for document text.
    state().fileOperations().isRenamePromptOpen = true;
    editor().beginEncodingPicker();
    EXPECT_FALSE(editor().isEncodingPickerOpen.get());
    state().fileOperations().isRenamePromptOpen = false;
    view(f.dir.file("letter.lwp", "Dear reader"));
    EXPECT_FALSE(editor().canPickSaveEncoding());

    // A label that names no encoding saves UTF-8.
    editor().openEditor(path);
    editor().textEncodingLabel = QString();
    editor().updateEditorText(QString::fromUtf8("\xC3\xA9"));
    editor().saveEditor();
    EXPECT_EQ(f.dir.read("enc.txt"), "\xC3\xA9");
}

// Save writes only a buffer an editor holds with the file's whole text. With an editor in one
// pane and a viewer in the other, the focused viewer's content is never written over its file.
TEST_F(EditorSaving, OnlyAnEditorsWholeTextIsWritten)
{
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\1');
    const QByteArray longText(100000, 'l');
    const QByteArray page = "<html><body><p>Body</p></body></html>";
    struct Row {
        const char *what;
        const char *name;
        QByteArray content;
    };
    const Row rows[] = {
        {"an image", "picture.png", picture},
        {"the head of a long text", "long.txt", longText},
        {"the body text of HTML", "page.html", page},
        {"text extracted from a document", "letter.lwp", "Dear reader"},
        {"a short text", "short.txt", "viewed"},
    };
    const QString edited = f.dir.file("edited.txt", "editor text");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        editInPane(PaneSide::left, edited);
        type(" changed");
        const QString viewed = f.dir.file(row.name, row.content);
        viewInPane(PaneSide::right, viewed);
        ASSERT_EQ(state().rightMode.get(), RightPaneMode::editor) << "an editor is shown";
        editor().saveEditor();
        EXPECT_EQ(error(), "Switch to EDITOR (E) before saving");
        EXPECT_EQ(f.dir.read(row.name), row.content);
        EXPECT_EQ(f.dir.read("edited.txt"), "editor text");
        dismissError();

        // Back in the editor pane, the editor's own text is saved.
        state().setFocusedSide(PaneSide::left);
        editor().saveEditor();
        EXPECT_EQ(f.dir.read("edited.txt"), "editor text changed");
        f.dir.file("edited.txt", "editor text");
        state().applyLayoutMode(LayoutMode::filerViewer);
    }

    // Outside the editor, and for an archive member, nothing is written either.
    view(f.dir.file("plain.txt", "plain"));
    editor().saveEditor();
    EXPECT_EQ(error(), "Switch to EDITOR (E) before saving");
    dismissError();
    editor().openEditor(f.dir("plain.txt"));
    viewer().viewerFromZip = true;
    editor().saveEditor();
    EXPECT_EQ(error(), "Cannot save files inside an archive");
    EXPECT_EQ(f.dir.read("plain.txt"), "plain");
}

// A USB stick keeps no modes of its own, and a mount may refuse to let a new file take the old
// one's place: the text is saved all the same, the user is told what the file system did not
// keep, and nothing is left beside the file. A mount that refuses changes of modes keeps the old
// file's mode all the same, as far as the umask lets a new file have it: the new file is made
// with it.
TEST_F(EditorSaving, ATextOnAStickOrAMountThatRefusesModesOrRenamesIsSaved)
{
    struct Row {
        const char *label;
        QString program;
        QStringList options;
        mode_t mode;        // of the old file, 0 for the one the mount gives
        bool modesRefused;  // no change of mode is taken
        bool inPlace;       // the old file itself holds the new text
    } const rows[] = {
        {"bindfs refusing modes, 644", "bindfs", {"--chmod-deny"}, 0644, true, false},
        {"bindfs refusing modes, 640", "bindfs", {"--chmod-deny"}, 0640, true, false},
        {"bindfs refusing modes, 666", "bindfs", {"--chmod-deny"}, 0666, true, false},
        {"bindfs refusing renames", "bindfs", {"--rename-deny"}, 0640, false, true},
        {"fusefat", "fusefat", {"-o", "rw+"}, 0, false, false},
    };
    const mode_t umask = processUmask();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        const bool fat = row.program == "fusefat"; // over a FAT image rather than a folder
        QString backing = f.dir.folder(QString(row.label) + "/backing");
        if (fat) {
            backing = f.dir(QString(row.label) + "/stick.img");
            ASSERT_TRUE(FuseMount::makeFatImage(backing, 16));
        } else {
            f.dir.file(QString(row.label) + "/backing/notes.txt", "old text\n");
            f.dir.setMode(QString(row.label) + "/backing/notes.txt", row.mode);
        }
        const QString mnt = f.dir.folder(QString(row.label) + "/mnt");
        const FuseMount mount(row.program, QStringList{"-f"} << row.options << backing << mnt);
        if (!mount.isMounted())
            GTEST_SKIP() << mount.why().toStdString();
        const QString path = mnt + "/notes.txt";
        if (fat)
            f.dir.file(QString(row.label) + "/mnt/notes.txt", "old text\n");
        const struct stat before = statOf(path);

        editor().openEditor(path);
        editor().updateEditorText("new text\n");
        editor().saveEditor();

        EXPECT_EQ(error(), "");
        EXPECT_FALSE(editor().isDirty.get());
        EXPECT_EQ(f.dir.read(QString(row.label) + "/mnt/notes.txt"), "new text\n");
        EXPECT_EQ(namesIn(mnt), QStringList{"notes.txt"}) << "nothing left beside it";
        const struct stat after = statOf(path);
        const bool modeKept = (after.st_mode & 07777) == (before.st_mode & 07777);
        EXPECT_EQ(modeKept, !row.modesRefused || (row.mode & ~umask) == row.mode) << std::oct << after.st_mode;
        EXPECT_EQ(state().noteMessage->value_or(QString()),
                  modeKept ? QString()
                           : state().localized("save.not_kept").arg("notes.txt", state().localized("copy.not_kept_permissions")));
        if (row.inPlace) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        state().noteMessage = std::nullopt;
        editor().requestExitEditorToViewer();
        ASSERT_TRUE(settleJobs());
    }
}

// Where no new file may take the old one's place and writing into the old one fails (here its
// disk has room for the new text once, not twice), the new text is kept beside it under the
// file's name with ".quorin-new", named, and the buffer stays unsaved. While it stands, no later
// save there takes its name; the next open of the file names it.
TEST_F(EditorSaving, AWriteInPlaceThatFailsKeepsTheNewTextBesideTheFile)
{
    const QString small = f.dir.folder("small");
    const SmallVolume volume(small);
    if (!volume.isMounted())
        GTEST_SKIP() << SmallVolume::skipReason();
    f.dir.file("small/notes.txt", "old text\n");
    const QString mnt = f.dir.folder("mnt");
    const FuseMount mount("bindfs", {"-f", "--rename-deny", small, mnt});
    if (!mount.isMounted())
        GTEST_SKIP() << mount.why().toStdString();
    const QByteArray text(int(volume.freeBytes() * 6 / 10), 'n');

    editor().openEditor(mnt + "/notes.txt");
    editor().updateEditorText(QString::fromLatin1(text));
    editor().saveEditor();

    const QString kept = "notes.txt.quorin-new";
    EXPECT_EQ(namesIn(mnt), QStringList({"notes.txt", kept}));
    EXPECT_EQ(error(), state().localized("save.new_text_kept")
                           .arg(mnt + "/notes.txt", FileSystemError::reasonText(ENOSPC), kept));
    EXPECT_EQ(f.dir.read("mnt/" + kept), text);
    EXPECT_EQ(f.dir.read("mnt/notes.txt"), "old text\n") << "the room is taken before a byte is written";
    EXPECT_TRUE(editor().isDirty.get());

    dismissError();
    editor().updateEditorText("short text\n");
    editor().saveEditor();
    EXPECT_EQ(error(), state().localized("save.earlier_text_kept").arg(mnt + "/notes.txt", kept));
    EXPECT_EQ(f.dir.read("mnt/" + kept), text);
    EXPECT_EQ(f.dir.read("mnt/notes.txt"), "old text\n");
    EXPECT_EQ(namesIn(mnt), QStringList({"notes.txt", kept}));

    // The user gives the text up; the next view of the file says where the kept one is, once:
    // the editor opened on it next says nothing more.
    dismissError();
    editor().isDirty = false;
    editor().requestExitEditorToViewer();
    view(mnt + "/notes.txt");
    EXPECT_EQ(state().noteMessage->value_or(QString()), state().localized("save.new_text_found").arg("notes.txt", kept));
    state().noteMessage = std::nullopt;
    editor().openEditor(mnt + "/notes.txt");
    EXPECT_EQ(editor().editorText.get(), "old text\n");
    EXPECT_EQ(state().noteMessage->value_or(QString()), "");
}
