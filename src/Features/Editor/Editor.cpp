/*
 * Decides what a key press does while the editor's pane has the focus, and builds the editor's
 * three questions from its state. Keys are tested in a fixed order, and the first match ends the
 * handling. Each question is computed afresh from one pending field and is none while that field
 * is unset, so nothing here opens or closes a question directly.
 */
#include "Features/Editor/Editor.h"

#include "Models/DosDialogChoices.h"
#include "Models/PathDisplay.h"
#include "State/AppState.h"
#include "State/KeyRoute.h"

namespace {
// The limit of the editor as the large-file offer names it.
const QString largeFileLimitText = QStringLiteral("256.0 KB");
} // namespace

Editor::Editor(AppState &state)
    : Feature(state)
{
}

// None means the editor does not host the focused pane; false leaves the key to the text, true
// means it is used up.
std::optional<bool> Editor::handleKey(const KeyRoute &key)
{
    AppState &s = state();
    const PaneSide focused = s.focusedSide();
    if (editorHostSide() != focused)
        return std::nullopt;
    // Comes before the Esc and Tab tests, so that those keys reach an unfinished composition
    // instead of leaving the editor or moving the focus.
    if (s.isIMEComposing())
        return false;
    if (key.code == KeyCode::escape) {
        requestExitEditorToViewer();
        return true;
    }
    if (key.code == KeyCode::tab) {
        s.setFocusedSide(s.layoutMode == LayoutMode::dualFiler ? other(focused) : PaneSide::left);
        return true;
    }
    if (s.handleShiftLayoutKeyEvent(key.event, key.shiftOnly))
        return true;
    // F3 confirms everywhere else; in the text it is the key that makes a new line.
    if (key.code == KeyCode::f3 && s.keyboardContext() && s.keyboardContext()->insertLineBreak())
        return true;
    // An action of another kind falls through and the key is typed as usual.
    if (const auto action = s.directoryShortcutAction(key.event)) {
        using Kind = AppState::DirectoryShortcutAction::Kind;
        if (action->kind == Kind::insertGlyph)
            return insertEditorGlyph(action->glyph);
        if (action->kind == Kind::consume)
            return true;
    }
    return false; // typed into the text
}

std::optional<DosDialog> Editor::largeFileQuestion() const
{
    if (!pendingLargeEditURL->has_value())
        return std::nullopt;
    // A size below 1 counts as unknown: 0 gives "256.0 KB+", the limit with a plus sign, while 1
    // or more is formatted as it is.
    const QString size = textFileByteSize >= 1 ? TextSizeLimits::formatBytes(textFileByteSize)
                                               : largeFileLimitText + QLatin1Char('+');
    return DosDialog{QStringLiteral("LARGE FILE"),
                     state().localized(QStringLiteral("dialog.large_file")).arg(size, largeFileLimitText),
                     DosDialogChoices::largeFileChoice(), state().localized(QStringLiteral("hint.select"))};
}

std::optional<DosDialog> Editor::exitEditorQuestion() const
{
    if (!pendingExitEditorToViewer)
        return std::nullopt;
    return DosDialog{QStringLiteral("SAVE"), state().localized(QStringLiteral("dialog.save_ask")),
                     DosDialogChoices::saveChoice(), state().localized(QStringLiteral("hint.select"))};
}

std::optional<DosDialog> Editor::encodingQuestion() const
{
    if (!isEncodingPickerOpen)
        return std::nullopt;
    return DosDialog{QStringLiteral("SAVE ENCODING"), state().localized(QStringLiteral("dialog.encoding")),
                     DosDialogChoices::encodingChoice(), state().localized(QStringLiteral("hint.decide"))};
}
