// What one key does in the open DOS dialog, decided from the dialog alone: move the focus,
// press a button (the focused one or one by its accelerator letter), cancel, abort or nothing.
#pragma once

#include "Models/DosDialog.h"

#include <QString>
#include <cstdint>
#include <optional>

struct DosDialogKeyEffect {
    enum class Kind { none, moveFocus, press, cancel, abort };
    Kind kind = Kind::none;
    int step = 0;         // moveFocus: +1 or -1
    int buttonIndex = -1; // press: the button to focus first; -1 presses the focused one
    bool applyToAll = false;
    bool alongColumn = false; // moveFocus: up or down the column of a grid of buttons

    bool operator==(const DosDialogKeyEffect &) const = default;
};

namespace DosDialogKeys {
// The character is the key's characters ignoring modifiers (any case); Shift means apply to all.
DosDialogKeyEffect effect(const DosDialog &dialog, const std::optional<QString> &character, uint16_t keyCode, bool shiftHeld);
} // namespace DosDialogKeys
