/*
 * Translates one key press into an effect for the caller to carry out; the dialog is read and
 * never changed. Key codes are tried first, and a key they do not settle is then looked up by its
 * letter. A letter counts just when the dialog holds a button for it, so the same table serves
 * different questions.
 */
#include "Models/DosDialogKeys.h"

#include "Platform/KeyInput.h"

namespace DosDialogKeys {

namespace {
DosDialogKeyEffect pressing(int index, bool applyToAll)
{
    return {DosDialogKeyEffect::Kind::press, 0, index, applyToAll};
}
} // namespace

DosDialogKeyEffect effect(const DosDialog &dialog, const std::optional<QString> &character, uint16_t keyCode, bool shiftHeld)
{
    using Kind = DosDialogKeyEffect::Kind;
    // A row of buttons takes Up and Down as Left and Right; the encoding choice, drawn as a
    // grid, moves to the choice above or below, where the eye looks for it.
    const bool grid = dialog.usesGrid();
    switch (keyCode) {
    case KeyCode::right:
        return {Kind::moveFocus, +1};
    case KeyCode::left:
        return {Kind::moveFocus, -1};
    case KeyCode::down:
        // The -1 and false fill `buttonIndex` and `applyToAll` with their defaults so that `grid`
        // lands in `alongColumn`.
        return {Kind::moveFocus, +1, -1, false, grid};
    case KeyCode::up:
        return {Kind::moveFocus, -1, -1, false, grid};
    case KeyCode::escape:
        return {Kind::cancel};
    case KeyCode::returnKey:
    case KeyCode::keypadEnter:
    case KeyCode::f3:
        return pressing(-1, shiftHeld);
    default:
        break;
    }
    if (!character || character->isEmpty())
        return {};

    const QString c = character->toLower();
    // A missing button gives no value rather than index -1, which would mean pressing the focused
    // button.
    auto press = [&](const char *id, bool applyToAll) -> std::optional<DosDialogKeyEffect> {
        const int index = dialog.indexOf(QLatin1String(id));
        if (index < 0)
            return std::nullopt;
        return pressing(index, applyToAll);
    };
    std::optional<DosDialogKeyEffect> found;
    if (c == QLatin1String("c"))
        found = press("drag_copy", shiftHeld);
    else if (c == QLatin1String("m"))
        found = press("drag_move", shiftHeld);
    else if (c == QLatin1String("y"))
        found = dialog.has(QStringLiteral("yes")) ? press("yes", shiftHeld) : press("save", shiftHeld);
    else if (c == QLatin1String("n")) {
        // "discard" goes first: N presses it where it is offered, while a dialog with "no" instead
        // gets a cancel, not a press of that button.
        found = press("discard", shiftHeld);
        if (!found && dialog.has(QStringLiteral("no")))
            found = DosDialogKeyEffect{Kind::cancel};
    } else if (c == QLatin1String("o"))
        found = press("overwrite", shiftHeld);
    else if (c == QLatin1String("s"))
        found = press("skip", shiftHeld);
    else if (c == QLatin1String("a")) {
        // Abort is an effect of its own and carries neither a button index nor the Shift state.
        if (dialog.has(QStringLiteral("abort")))
            found = DosDialogKeyEffect{Kind::abort};
    } else if (c == QLatin1String("x"))
        found = press("open_with", false);
    // An unknown letter, or one whose button is absent, ends here as `Kind::none`.
    return found.value_or(DosDialogKeyEffect{});
}

} // namespace DosDialogKeys
