// Copy in the real window, driven by keys; and the two prompts of copy and move as boxes.
#include "CopyMoveFixture.h"
#include "FuseMount.h"

#include "Views/FileOperations/CopyAsNamePromptView.h"
#include "Theme/ModalPalette.h"
#include "Views/FileOperations/CopyMovePathPromptView.h"
#include "Views/OverlayHost.h"
#include "Views/RootView.h"
#include "app/MainWindow.h"
#include "HangBound.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

namespace {
class CopyMoveWindow : public CopyMoveFixture {
protected:
    // A FAT stick (fusefat) mounted at `base`/dst from an image made beside it; null where no
    // image could be made.
    std::unique_ptr<FuseMount> stickAt(const QString &base)
    {
        dir.folder(base + "/dst");
        if (!FuseMount::makeFatImage(dir(base + "/stick.img"), 16))
            return nullptr;
        return std::make_unique<FuseMount>("fusefat", QStringList{"-f", "-o", "rw+", dir(base + "/stick.img"), dir(base + "/dst")});
    }
};
} // namespace

TEST_F(CopyMoveWindow, CAndReturnCopyATaggedFileIntoTheOtherPane)
{
    dir.file("src/a.txt", "a");
    dir.file("src/b.txt", "b");
    open();
    MainWindow window(*state);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, HangBound::milliseconds));
    putCursorOn("b.txt");

    QTest::keyClick(window.windowHandle(), Qt::Key_Space); // tag b.txt
    QTest::keyClick(window.windowHandle(), Qt::Key_C, Qt::NoModifier);
    ASSERT_EQ(title(), "COPY");
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(runUntilQuiet());

    EXPECT_EQ(dir.read("dst/b.txt"), "b");
    EXPECT_EQ(namesShown(PaneSide::right), QStringList{"b.txt"});
    EXPECT_EQ(window.rootView()->overlayHost()->currentOverlay(), nullptr) << "the dialog and the panel are gone";
}

// On a stick "README.txt" and "Readme.txt" are one name. Both copied or moved onto a stick that
// holds "readme.txt": whatever is answered at the question about the stick's file, the second
// never replaces what the batch put there a moment before. It is not asked about, stays where it
// was, and the end names both of the user's files. Every text is kept, on the stick or in the
// source.
TEST_F(CopyMoveWindow, OverwriteForAllNeverReplacesWhatTheSameMovePutOnTheStick)
{
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    struct Row {
        const char *label;
        QList<Key> keys;    // the answers in turn; a second question is about the stick's own file
        QByteArray onStick; // the one file the stick holds at the end
        bool upperMoved, lowerMoved;
    } const rows[] = {
        {"overwrite once", {{Qt::Key_O}}, "UPPER README", true, false},
        {"overwrite for all", {{Qt::Key_O, Qt::ShiftModifier}}, "UPPER README", true, false},
        {"skip once, then overwrite", {{Qt::Key_S}, {Qt::Key_O}}, "lower readme", false, true},
        {"skip once, then skip", {{Qt::Key_S}, {Qt::Key_S}}, "the stick's readme", false, false},
        {"skip for all", {{Qt::Key_S, Qt::ShiftModifier}}, "the stick's readme", false, false},
        {"abort", {{Qt::Key_A}}, "the stick's readme", false, false},
        {"Return on the default, overwrite", {{Qt::Key_Return}}, "UPPER README", true, false},
        {"Esc", {{Qt::Key_Escape}}, "the stick's readme", false, false},
    };
    for (const CopyMoveKind kind : {CopyMoveKind::move, CopyMoveKind::copy}) {
        const bool move = kind == CopyMoveKind::move;
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(move ? "move, " : "copy, ") + row.label);
            const QString base = QStringLiteral("%1-%2").arg(int(kind)).arg(int(&row - rows));
            dir.file(base + "/src/README.txt", "UPPER README");
            dir.file(base + "/src/Readme.txt", "lower readme");
            const auto stick = stickAt(base);
            ASSERT_TRUE(stick);
            if (!stick->isMounted())
                GTEST_SKIP() << stick->why().toStdString();
            dir.file(base + "/dst/readme.txt", "the stick's readme");
            open(base + "/src", base + "/dst");
            {
                MainWindow window(*state);
                window.show();
                window.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&window, HangBound::milliseconds));
                tag({"README.txt", "Readme.txt"}, base + "/src");

                QTest::keyClick(window.windowHandle(), move ? Qt::Key_M : Qt::Key_C);
                ASSERT_EQ(title(), move ? "MOVE" : "COPY");
                QTest::keyClick(window.windowHandle(), Qt::Key_Return);
                for (qsizetype i = 0; i < row.keys.size(); ++i) {
                    ASSERT_TRUE(runUntilQuiet());
                    ASSERT_EQ(title(), "EXISTS");
                    // Each question is about the stick's own file, never about the batch's.
                    const QString message = state->activeDosDialog()->message;
                    EXPECT_TRUE(message.contains("From: " + dir(base + (i == 0 ? "/src/README.txt" : "/src/Readme.txt"))))
                        << message.toStdString();
                    EXPECT_TRUE(message.contains("To: " + dir(base + "/dst/readme.txt"))) << message.toStdString();
                    EXPECT_FALSE(message.contains("put it there")) << message.toStdString();
                    QTest::keyClick(window.windowHandle(), row.keys[i].key, row.keys[i].modifiers);
                }
                ASSERT_TRUE(runUntilQuiet());
                EXPECT_NE(title(), "EXISTS") << "asked no more than the answers given";
            }
            const QStringList onStick = QDir(dir(base + "/dst")).entryList(QDir::Files | QDir::Hidden);
            ASSERT_EQ(onStick.size(), 1) << onStick.join(", ").toStdString();
            EXPECT_EQ(dir.read(base + "/dst/" + onStick.first()), row.onStick);
            // What did not go onto the stick is where it was; a copy keeps everything there.
            EXPECT_EQ(dir.exists(base + "/src/README.txt"), !move || !row.upperMoved);
            EXPECT_EQ(dir.exists(base + "/src/Readme.txt"), !move || !row.lowerMoved);
            for (const QByteArray &text : {QByteArray("UPPER README"), QByteArray("lower readme")}) {
                const bool kept = dir.read(base + "/dst/" + onStick.first()) == text ||
                                  dir.read(base + "/src/README.txt") == text || dir.read(base + "/src/Readme.txt") == text;
                EXPECT_TRUE(kept) << text.toStdString();
            }
            // Left out for the batch's own file, with both of the user's files named.
            const QString leftOut = "Readme.txt: not copied: it would replace \"" + onStick.first() +
                                    "\", which this batch put there from \"" + dir(base + "/src/README.txt") + "\"";
            EXPECT_EQ(note().split('\n').contains(leftOut), row.upperMoved) << note().toStdString();
            EXPECT_EQ(error(), "");
            state.reset(); // nothing of the state holds the stick when it goes
        }
    }
}

// "docs" and "DOCS" selected with the mouse and copied or moved onto a stick, which folds the two names into one:
// the second folder is asked about, naming both of the user's folders, whatever key answers. A
// merge leaves what the first put inside as it is and names each file of the second that stayed
// out; every text is kept, on the stick or in the source.
TEST_F(CopyMoveWindow, TwoFoldersOfOneNameOnAStickMergeOnlyAroundWhatTheFirstPutThere)
{
    struct Row {
        const char *label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool merged;
    } const rows[] = {
        {"overwrite once", Qt::Key_O, Qt::NoModifier, true},
        {"overwrite for all", Qt::Key_O, Qt::ShiftModifier, true},
        {"Return on the default, overwrite", Qt::Key_Return, Qt::NoModifier, true},
        {"skip once", Qt::Key_S, Qt::NoModifier, false},
        {"skip for all", Qt::Key_S, Qt::ShiftModifier, false},
        {"abort", Qt::Key_A, Qt::NoModifier, false},
        {"Esc", Qt::Key_Escape, Qt::NoModifier, false},
    };
    for (const CopyMoveKind kind : {CopyMoveKind::move, CopyMoveKind::copy}) {
        const bool move = kind == CopyMoveKind::move;
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(move ? "move, " : "copy, ") + row.label);
            const QString base = QStringLiteral("%1-%2").arg(int(kind)).arg(int(&row - rows));
            dir.file(base + "/src/docs/notes.txt", "first notes");
            dir.file(base + "/src/DOCS/notes.txt", "second notes");
            dir.file(base + "/src/DOCS/second.txt", "second");
            const auto stick = stickAt(base);
            ASSERT_TRUE(stick);
            if (!stick->isMounted())
                GTEST_SKIP() << stick->why().toStdString();
            open(base + "/src", base + "/dst");
            {
                MainWindow window(*state);
                window.show();
                window.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&window, HangBound::milliseconds));
                state->setMouseSelection(PaneSide::left, {dir(base + "/src/docs"), dir(base + "/src/DOCS")});

                QTest::keyClick(window.windowHandle(), move ? Qt::Key_M : Qt::Key_C);
                ASSERT_EQ(title(), move ? "MOVE" : "COPY") << (state->activeDosDialog() ? state->activeDosDialog()->message.toStdString() : "");
                QTest::keyClick(window.windowHandle(), Qt::Key_Return);
                ASSERT_TRUE(runUntilQuiet());
                ASSERT_EQ(title(), "EXISTS");
                // Either folder may go first: the question is about the other one.
                const QString message = state->activeDosDialog()->message;
                const bool upperFirst = message.contains("From: " + dir(base + "/src/docs"));
                const QString first = dir(base + (upperFirst ? "/src/DOCS" : "/src/docs"));
                const QString second = dir(base + (upperFirst ? "/src/docs" : "/src/DOCS"));
                const QString there = QDir(dir(base + "/dst")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
                EXPECT_EQ(message, (move ? "Move:\nFrom: " : "Copy:\nFrom: ") + second + "\nTo: " + dir(base + "/dst/" + there) +
                                       "\n\nalready exists: this " + (move ? "move" : "copy") + " put it there from " + first);
                QTest::keyClick(window.windowHandle(), row.key, row.modifiers);
                ASSERT_TRUE(runUntilQuiet());
                EXPECT_NE(title(), "EXISTS") << "asked once";

                const QString onStick = dir(base + "/dst/") + QDir(dir(base + "/dst")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
                EXPECT_EQ(QDir(dir(base + "/dst")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
                const QByteArray firstNotes = upperFirst ? "second notes" : "first notes";
                EXPECT_EQ(dir.read(onStick.mid(dir.path().size() + 1) + "/notes.txt"), firstNotes) << "never replaced by the second";
                // Both texts of notes.txt are kept, and second.txt is somewhere.
                for (const QByteArray &text : {QByteArray("first notes"), QByteArray("second notes")}) {
                    const bool kept = dir.read(onStick.mid(dir.path().size() + 1) + "/notes.txt") == text ||
                                      dir.read(base + "/src/docs/notes.txt") == text || dir.read(base + "/src/DOCS/notes.txt") == text;
                    EXPECT_TRUE(kept) << text.toStdString();
                }
                // second.txt is in DOCS: on the stick when DOCS went first or merged.
                const bool secondTxtThere = upperFirst || row.merged;
                EXPECT_EQ(QFile::exists(onStick + "/second.txt"), secondTxtThere);
                EXPECT_EQ(QFile::exists(dir(base + "/src/DOCS/second.txt")), !move || !secondTxtThere);
                // A move takes away only what went onto the stick.
                EXPECT_EQ(QFile::exists(first + "/notes.txt"), !move);
                EXPECT_TRUE(QFile::exists(second + "/notes.txt"));
                const QString leftOut = Paths::lastComponent(second) + "/notes.txt: not copied: it would replace \"" +
                                        Paths::lastComponent(onStick) + "/notes.txt\", which this batch put there from \"" +
                                        first + "/notes.txt\"";
                EXPECT_EQ(note().split('\n').contains(leftOut), row.merged) << note().toStdString();
                EXPECT_EQ(error(), "");
            }
            state.reset(); // nothing of the state holds the stick when it goes
        }
    }
}

TEST_F(CopyMoveWindow, TheNamePromptOffersTheNameSelectedAndDropsItsWarningOnTyping)
{
    dir.file("src/a.txt", "a");
    open(QStringLiteral("src"), QStringLiteral("src"));
    QWidget host;
    host.resize(800, 500);
    host.show();
    putCursorOn("a.txt");
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(runUntilQuiet());
    ASSERT_TRUE(ops().isCopyAsNamePromptOpen);

    auto *box = new CopyAsNamePromptView(*state, &host);
    box->show();
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->field()->hasFocus() && box->field()->hasSelectedText(); }, HangBound::milliseconds));
    EXPECT_EQ(box->field()->selectedText(), "a.txt");
    const int plainHeight = box->heightForWidth(box->width());

    QTest::keyClick(box->field(), Qt::Key_Return); // the same name: refused
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->heightForWidth(box->width()) > plainHeight; }, HangBound::milliseconds));
    EXPECT_EQ(ops().copyAsNameWarning.get(), "An item with this name already exists");

    QTest::keyClicks(box->field(), "b");
    EXPECT_EQ(ops().copyAsNameText.get(), "b") << "the first character typed replaces the whole name";
    EXPECT_EQ(ops().copyAsNameWarning.get(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->heightForWidth(box->width()) == plainHeight; }, HangBound::milliseconds));
}

TEST_F(CopyMoveWindow, TheDestinationPromptShowsTheItemsAndWhereTheyComeFrom)
{
    dir.file("src/a.txt", "a");
    dir.file("src/b.txt", "b");
    open();
    state->applyLayoutMode(LayoutMode::filerViewer);
    putCursorOn("a.txt");
    ops().beginCopyMove(CopyMoveKind::copy);
    PromptBoxContent content = CopyMovePathPromptView::content(*state);
    EXPECT_EQ(content.title, "COPY");
    EXPECT_EQ(content.informationLines, (QStringList{"a.txt", "From: " + dir("src")}));
    EXPECT_EQ(content.label, "To:");
    ops().endCopyMovePathPrompt();

    tag({"a.txt", "b.txt"});
    ops().beginCopyMove(CopyMoveKind::move);
    content = CopyMovePathPromptView::content(*state);
    EXPECT_EQ(content.title, "MOVE");
    EXPECT_EQ(content.informationLines.first(), "Items: 2");
}

// The sentences of the two prompts wrap inside their boxes at the default font size instead of
// being cut short; the one item a copy names shows in the body text colour.
TEST_F(CopyMoveWindow, PromptSentencesWrapAndTheSingleItemIsInTheBodyColour)
{
    dir.file("src/a.txt", "a");
    dir.file("src/b.txt", "b");
    const auto drawn = [](const PromptBox &box) {
        QString all;
        for (const PromptBox::TextLine &line : box.textLines())
            all += line.text;
        return all.remove(QLatin1Char(' '));
    };
    const auto unspaced = [](QString text) { return text.remove(QLatin1Char(' ')); };

    open(QStringLiteral("src"), QStringLiteral("src"));
    putCursorOn("a.txt");
    ops().beginCopyMove(CopyMoveKind::copy);
    ASSERT_TRUE(pressReturn());
    ASSERT_TRUE(runUntilQuiet());
    ASSERT_TRUE(ops().isCopyAsNamePromptOpen);
    {
        const CopyAsNamePromptView nameBox(*state, nullptr);
        EXPECT_TRUE(drawn(nameBox).contains(unspaced("The copy goes into the item's own folder: give it a new name.")))
            << drawn(nameBox).toStdString();
    }
    ops().cancelPendingCopyMove();

    open();
    state->applyLayoutMode(LayoutMode::filerViewer);
    putCursorOn("a.txt");
    ops().beginCopyMove(CopyMoveKind::copy);
    {
        const CopyMovePathPromptView pathBox(*state, nullptr);
        EXPECT_TRUE(drawn(pathBox).contains(unspaced("Return: confirm   Esc: cancel   (a relative path starts at From)")))
            << drawn(pathBox).toStdString();
        const QList<PromptBox::TextLine> lines = pathBox.textLines();
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[1].text, "a.txt");
        EXPECT_EQ(lines[1].color, ModalPalette::bodyText());
        EXPECT_EQ(lines[2].color, ModalPalette::dimText()) << "the From line";
    }
    ops().endCopyMovePathPrompt();
    tag({"a.txt", "b.txt"});
    ops().beginCopyMove(CopyMoveKind::copy);
    const CopyMovePathPromptView itemsBox(*state, nullptr);
    EXPECT_EQ(itemsBox.textLines()[1].text, "Items: 2");
    EXPECT_EQ(itemsBox.textLines()[1].color, ModalPalette::dimText());
}
