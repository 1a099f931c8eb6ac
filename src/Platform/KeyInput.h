// One key event in the terms the key tables are written in: the hardware key codes of the
// original keyboard layout, its modifier flags and the characters ignoring modifiers.
// Turning a Qt key event into this value is a pure function, so the tables can be tested
// without a window.
#pragma once

#include <Qt>
#include <QString>
#include <cstdint>
#include <optional>

class QKeyEvent;

namespace KeyCode {
inline constexpr uint16_t a = 0;
inline constexpr uint16_t one = 18, two = 19, three = 20, four = 21;
inline constexpr uint16_t returnKey = 36;
inline constexpr uint16_t period = 47;
inline constexpr uint16_t tab = 48;
inline constexpr uint16_t space = 49;
inline constexpr uint16_t backspace = 51;
inline constexpr uint16_t escape = 53;
inline constexpr uint16_t function = 63;
inline constexpr uint16_t keypadEnter = 76;
inline constexpr uint16_t f5 = 96, f6 = 97, f7 = 98, f3 = 99, f8 = 100;
inline constexpr uint16_t home = 115, pageUp = 116, forwardDelete = 117, f4 = 118, end = 119, pageDown = 121;
inline constexpr uint16_t left = 123, right = 124, down = 125, up = 126;
inline constexpr uint16_t unknown = 0xFFFF;
} // namespace KeyCode

namespace ModifierFlag {
inline constexpr uint32_t shift = 0x20000;
inline constexpr uint32_t control = 0x40000; // the Meta (Super) key
inline constexpr uint32_t option = 0x80000;  // Alt
inline constexpr uint32_t command = 0x100000; // Ctrl
inline constexpr uint32_t function = 0x800000; // Alt held on its own stands in for Fn
inline constexpr uint32_t deviceIndependentMask = 0xFFFF0000;
} // namespace ModifierFlag

struct KeyInput {
    uint16_t keyCode = KeyCode::unknown;
    uint32_t modifierFlags = 0;
    QString text; // what the key types, modifiers applied
    // Shift applied, other modifiers ignored; absent when the key types nothing.
    std::optional<QString> charactersIgnoringModifiers;
    bool isAutoRepeat = false;

    bool has(uint32_t flag) const { return (modifierFlags & flag) != 0; }

    static KeyInput fromQt(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text,
                           quint32 nativeScanCode = 0, bool autoRepeat = false);
    static KeyInput fromEvent(const QKeyEvent &event);
};

namespace KeyInputMapping {
uint32_t modifierFlags(Qt::KeyboardModifiers modifiers);
// Whether the modifiers stand for a held Fn key: Alt and nothing else.
bool isFunctionStandIn(Qt::KeyboardModifiers modifiers);
} // namespace KeyInputMapping
