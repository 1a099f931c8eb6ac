// A state in a temporary folder for the editor's tests, with short ways to view and edit real
// files, type as the editor's text view reports it, and answer the DOS dialog by button id.
#pragma once

#include "AppStateFixture.h"
#include "DialogAnswer.h"
#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "HangBound.h"

#include <QTest>
#include <gtest/gtest.h>

class EditorTest : public ::testing::Test {
protected:
    AppState &state() { return *f.state; }
    Editor &editor() { return f.state->editor(); }
    Viewer &viewer() { return f.state->viewer(); }

    // Shows the file in the viewer (as Return does) and waits until its text load is applied.
    void view(const QString &path)
    {
        viewer().openViewerForFile(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer().previewLoadTask.has_value(); }, HangBound::milliseconds))
            << path.toStdString();
    }
    // Types into the live editor: the text view reports the whole new text.
    void type(const QString &appended) { editor().updateEditorText(editor().editorText.get() + appended); }

    QString dialogTitle() const
    {
        const auto dialog = f.state->activeDosDialog();
        return dialog ? dialog->title : QString();
    }
    QString error() const { return f.state->errorMessage->value_or(QString()); }
    // Presses the button of the shown dialog with that id.
    void answer(const QString &id) { answerDosDialog(state(), id); }
    void dismissError() { state().errorMessage = std::nullopt; }

    // The two-pane layout with the given file in the editor of that pane.
    void editInPane(PaneSide side, const QString &path)
    {
        if (state().layoutMode != LayoutMode::dualFiler)
            state().applyLayoutMode(LayoutMode::dualFiler);
        state().setFocusedSide(side);
        editor().openEditor(path);
    }
    void viewInPane(PaneSide side, const QString &path)
    {
        if (state().layoutMode != LayoutMode::dualFiler)
            state().applyLayoutMode(LayoutMode::dualFiler);
        state().setFocusedSide(side);
        view(path);
    }

    AppStateInTestDir f;
};
