// A state object on a fresh settings store with a fake keyboard context, for tests that drive
// the key routing with key values and no window; plus short ways to write those key values.
#pragma once

#include "Features/Archives/Archives.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/FolderTree/FolderTree.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Navigation/Navigation.h"
#include "Platform/KeyInput.h"
#include "Platform/KeyboardContext.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

// The window's keyboard facts as a test sets them.
class FakeKeyboardContext : public KeyboardContext {
public:
    FocusKind focus = FocusKind::none;
    bool composing = false;
    bool functionHeld = false;
    mutable int functionQueries = 0;
    int resignCount = 0;
    int lineBreaks = 0;
    // The window holds the editor's text view (the editor is drawn).
    bool editorTextInWindow = false;
    QString typed;

    FocusKind focusKind() const override { return focus; }
    bool isComposing() const override { return composing; }
    // Counts the questions, so that a test can tell when the Fn poll has looked again.
    bool isFunctionKeyHeld() const override
    {
        ++functionQueries;
        return functionHeld;
    }
    void resignTextFocus() override
    {
        ++resignCount;
        focus = FocusKind::none;
    }
    bool insertLineBreak() override
    {
        if (focus != FocusKind::editableTextView && focus != FocusKind::readOnlyTextView)
            return false;
        lineBreaks += focus == FocusKind::editableTextView;
        return true;
    }
    bool insertTextForTyping(const QString &text, bool editorShown) override
    {
        if (focus != FocusKind::editableTextView && !(editorShown && editorTextInWindow))
            return false;
        typed += text;
        return true;
    }
};

// A key as Qt reports it; the scan code names a key by position (X11 key codes).
inline KeyInput press(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {},
                      quint32 scanCode = 0)
{
    return KeyInput::fromQt(qtKey, modifiers, text, scanCode);
}
// A letter key, typed as Qt would with the given modifiers.
inline KeyInput letter(char c, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QChar lower = QLatin1Char(c);
    const QString text = modifiers & (Qt::ControlModifier | Qt::MetaModifier) ? QString()
                         : modifiers & Qt::ShiftModifier                    ? QString(lower.toUpper())
                                                                            : QString(lower);
    return press(Qt::Key_A + (c - 'a'), modifiers, text);
}
inline constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
inline constexpr Qt::KeyboardModifiers Option = Qt::AltModifier;
inline constexpr Qt::KeyboardModifiers Control = Qt::MetaModifier;
inline constexpr Qt::KeyboardModifiers Command = Qt::ControlModifier;

class KeyBench {
public:
    explicit KeyBench(const QString &startupDirectory)
    {
        settings.store().set(QStringLiteral("startupDirectory"), startupDirectory);
        state = std::make_unique<AppState>();
        state->setKeyboardContext(&keyboard);
        state->refreshAllFilers(false);
    }

    bool send(const KeyInput &key) { return state->handleKeyEvent(key); }

    int rowOf(const QString &name, PaneSide side = PaneSide::left) const
    {
        const QList<FileEntry> shown = state->displayedEntries(side);
        for (int i = 0; i < shown.size(); ++i)
            if (shown[i].name == name)
                return i;
        return -1;
    }
    void putCursorOn(const QString &name, PaneSide side = PaneSide::left)
    {
        state->setSelection(rowOf(name, side), side, true);
    }
    QString cursorName(PaneSide side = PaneSide::left) const
    {
        const auto entry = state->selectionEntry(side);
        return entry ? entry->name : QStringLiteral("<none>");
    }

    // Everything a key could change that a test can see, in one comparable text.
    QString summary() const
    {
        const AppState &s = *state;
        QStringList out;
        const auto sorted = [](const QSet<QString> &set) {
            QStringList list(set.begin(), set.end());
            std::sort(list.begin(), list.end());
            return list.join(QLatin1Char(','));
        };
        for (PaneSide side : {PaneSide::left, PaneSide::right}) {
            out << rawValue(side) + QLatin1Char(':') + s.location(side).url + QLatin1Char('!') + s.location(side).innerPath
                << QString::number(s.selection(side)) << sorted(s.tags(side)) << sorted(s.mouseSelection(side))
                << QString::number(s.folderTree().isTreeMode(side)) << QString::number(int(s.dualContent(side)))
                << FilerSortModes::rawValue(s.sortMode(side));
        }
        out << rawValue(s.focusedSide()) << rawValue(s.layoutMode) << rawValue(s.rightMode)
            << QStringLiteral("search=%1/%2").arg(s.isSearching).arg(s.searchQuery)
            << QStringLiteral("sortPicker=%1/%2").arg(s.isSortPickerOpen).arg(s.sortPickerSelection)
            << QStringLiteral("flags=%1%2%3%4").arg(s.showHiddenFiles()).arg(s.showAllFileExtensions())
                   .arg(s.showLocalizedNames()).arg(s.alwaysPreviewMode())
            << QStringLiteral("prompts=%1%2%3%4%5%6%7%8%9")
                   .arg(s.fileOperations().createItemKind->has_value()).arg(s.fileOperations().isWildcardPromptOpen).arg(s.fileOperations().isRenamePromptOpen)
                   .arg(s.archives().isZipNamePromptOpen).arg(s.fileOperations().isCopyAsNamePromptOpen).arg(s.fileOperations().isAttributePromptOpen)
                   .arg(s.fileOperations().copyMovePathKind->has_value()).arg(s.ftp().isFtpConnectPromptOpen).arg(s.ftp().ftpFormOpen)
            << QStringLiteral("pickers=%1%2%3%4").arg(s.navigation().isVolumePickerOpen).arg(s.navigation().isOpenWithPickerOpen)
                   .arg(s.navigation().isJumpDialogOpen).arg(s.navigation().isPairDialogOpen)
            << QStringLiteral("fileSearch=%1/%2").arg(s.fileSearch().isFileSearchMode).arg(int(s.fileSearch().fileSearchFocusField.get()))
            << s.errorMessage->value_or(QString()) << QString::number(s.pendingLayoutMode->has_value());
        return out.join(QLatin1Char('|'));
    }

    ScopedSettings settings;
    FakeKeyboardContext keyboard;
    std::unique_ptr<AppState> state;
};

// A folder with "alpha", "a.txt" and "b.txt" and a bench on it, the cursor on "a.txt".
class KeyBenchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.folder("alpha");
        for (const char *name : {"a.txt", "b.txt"})
            dir.file(name, "x");
        bench = std::make_unique<KeyBench>(dir.path());
        bench->putCursorOn("a.txt");
    }
    AppState &state() { return *bench->state; }
    // Sends the key; says whether it was consumed and whether anything visible changed.
    std::pair<bool, bool> sendAndCompare(const KeyInput &key)
    {
        const QString before = bench->summary();
        const bool consumed = bench->send(key);
        return {consumed, bench->summary() != before};
    }

    TestDir dir;
    std::unique_ptr<KeyBench> bench;
};
