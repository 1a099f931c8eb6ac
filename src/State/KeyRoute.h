// The values every level of the key routing reads, derived once per key-down.
#pragma once

#include "Platform/KeyInput.h"

#include <QString>
#include <optional>

struct KeyRoute {
    KeyInput event;
    uint16_t code = KeyCode::unknown;
    bool shift = false;     // Shift, whatever else is held
    bool shiftOnly = false; // Shift without Option and Control
    bool option = false;
    bool control = false;
    // The characters ignoring modifiers, lower-cased: what the DOS-style dialog is given.
    std::optional<QString> dialogCharacter;
    // The same with F4 to F8 turned into their command letters: what every later level reads.
    std::optional<QString> character;

    static KeyRoute from(const KeyInput &event);

    bool is(const char *letter) const { return character && *character == QLatin1String(letter); }
    // Return, keypad Enter and F3 confirm alike in every prompt, picker and mode.
    bool isConfirm() const { return code == KeyCode::returnKey || code == KeyCode::keypadEnter || code == KeyCode::f3; }
    bool isHorizontalArrow() const { return code == KeyCode::left || code == KeyCode::right; }
    bool isVerticalArrow() const { return code == KeyCode::up || code == KeyCode::down; }
    // -1 for Up and Left, +1 for Down and Right.
    int arrowDelta() const { return code == KeyCode::up || code == KeyCode::left ? -1 : 1; }
    bool isDelete() const { return code == KeyCode::backspace || code == KeyCode::forwardDelete; }
    bool isLayoutDigit() const { return code >= KeyCode::one && code <= KeyCode::four; }
};
