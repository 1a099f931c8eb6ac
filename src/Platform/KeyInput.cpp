/*
 * Turns a Qt key press into a KeyInput: a layout-independent key code, a set of modifier flags and
 * the characters the key stands for. The event form only unpacks its QKeyEvent for fromQt, which
 * does the work. The code comes from up to three lookups, each tried only when the one before gave
 * KeyCode::unknown: special keys, then scan codes, then character keys. Nothing is kept between
 * calls except a constant table.
 */
#include "Platform/KeyInput.h"

#include <QHash>
#include <QKeyEvent>

namespace {

// Letter, digit and punctuation keys by their position on the original (ANSI) layout.
uint16_t codeForCharacterKey(int qtKey)
{
    static const QHash<int, uint16_t> table = {
        {Qt::Key_A, 0}, {Qt::Key_S, 1}, {Qt::Key_D, 2}, {Qt::Key_F, 3}, {Qt::Key_H, 4}, {Qt::Key_G, 5},
        {Qt::Key_Z, 6}, {Qt::Key_X, 7}, {Qt::Key_C, 8}, {Qt::Key_V, 9}, {Qt::Key_B, 11}, {Qt::Key_Q, 12},
        {Qt::Key_W, 13}, {Qt::Key_E, 14}, {Qt::Key_R, 15}, {Qt::Key_Y, 16}, {Qt::Key_T, 17},
        {Qt::Key_1, 18}, {Qt::Key_2, 19}, {Qt::Key_3, 20}, {Qt::Key_4, 21}, {Qt::Key_6, 22}, {Qt::Key_5, 23},
        {Qt::Key_Equal, 24}, {Qt::Key_9, 25}, {Qt::Key_7, 26}, {Qt::Key_Minus, 27}, {Qt::Key_8, 28},
        {Qt::Key_0, 29}, {Qt::Key_BracketRight, 30}, {Qt::Key_O, 31}, {Qt::Key_U, 32},
        {Qt::Key_BracketLeft, 33}, {Qt::Key_I, 34}, {Qt::Key_P, 35}, {Qt::Key_L, 37}, {Qt::Key_J, 38},
        {Qt::Key_Apostrophe, 39}, {Qt::Key_K, 40}, {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42},
        {Qt::Key_Comma, 43}, {Qt::Key_Slash, 44}, {Qt::Key_N, 45}, {Qt::Key_M, 46}, {Qt::Key_Period, 47},
        {Qt::Key_QuoteLeft, 50},
    };
    // A miss needs its own value, since 0 is the code of the A key.
    return table.value(qtKey, KeyCode::unknown);
}

uint16_t codeForSpecialKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    switch (qtKey) {
    case Qt::Key_Return: return KeyCode::returnKey;
    case Qt::Key_Enter: return KeyCode::keypadEnter;
    // Qt reports Shift+Tab as Key_Backtab; both give the same code, and the shift flag tells them
    // apart.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return KeyCode::tab;
    case Qt::Key_Space: return KeyCode::space;
    case Qt::Key_Backspace: return KeyCode::backspace;
    case Qt::Key_Escape: return KeyCode::escape;
    case Qt::Key_Delete: return KeyCode::forwardDelete;
    case Qt::Key_Home: return KeyCode::home;
    case Qt::Key_End: return KeyCode::end;
    case Qt::Key_PageUp: return KeyCode::pageUp;
    case Qt::Key_PageDown: return KeyCode::pageDown;
    case Qt::Key_Left: return KeyCode::left;
    case Qt::Key_Right: return KeyCode::right;
    case Qt::Key_Down: return KeyCode::down;
    case Qt::Key_Up: return KeyCode::up;
    case Qt::Key_F1: return 122;
    case Qt::Key_F2: return 120;
    case Qt::Key_F3: return KeyCode::f3;
    case Qt::Key_F4: return KeyCode::f4;
    case Qt::Key_F5: return KeyCode::f5;
    case Qt::Key_F6: return KeyCode::f6;
    case Qt::Key_F7: return KeyCode::f7;
    case Qt::Key_F8: return KeyCode::f8;
    case Qt::Key_F9: return 101;
    case Qt::Key_F10: return 109;
    case Qt::Key_F11: return 103;
    case Qt::Key_F12: return 111;
    // Alt's own bit is masked out because it may or may not be set in the event for Alt itself.
    // With Shift also held the result is unknown.
    case Qt::Key_Alt: return (modifiers & ~Qt::AltModifier) ? KeyCode::unknown : KeyCode::function;
    default: return KeyCode::unknown;
    }
}

// X11 key codes (evdev + 8) of the keys the tables name by position, so that those keys work
// whatever the keyboard layout types on them.
uint16_t codeForScanCode(quint32 scanCode)
{
    // On a French layout the key with scan code 38 types Q yet still gives KeyCode::a. A scan code
    // of 0, which Qt gives when it has none, matches no case, so the character table decides.
    switch (scanCode) {
    case 38: return KeyCode::a;
    case 10: return KeyCode::one;
    case 11: return KeyCode::two;
    case 12: return KeyCode::three;
    case 13: return KeyCode::four;
    case 60: return KeyCode::period;
    default: return KeyCode::unknown;
    }
}

bool isLetterOrTypable(int qtKey)
{
    // In this range Qt's key values equal Latin-1 code points, which lets fromQt turn the key
    // straight into a QChar.
    return qtKey >= Qt::Key_Space && qtKey <= Qt::Key_ydiaeresis;
}

} // namespace

namespace KeyInputMapping {

uint32_t modifierFlags(Qt::KeyboardModifiers m)
{
    uint32_t flags = 0;
    if (m & Qt::ShiftModifier)
        flags |= ModifierFlag::shift;
    if (m & Qt::MetaModifier)
        flags |= ModifierFlag::control;
    if (m & Qt::AltModifier)
        flags |= ModifierFlag::option;
    if (m & Qt::ControlModifier)
        flags |= ModifierFlag::command;
    // Alt alone sets both option and function; Alt+Shift sets option and shift only.
    if (isFunctionStandIn(m))
        flags |= ModifierFlag::function;
    return flags;
}

bool isFunctionStandIn(Qt::KeyboardModifiers m)
{
    // Masking first drops bits such as KeypadModifier, so Alt with a keypad key still counts as
    // Alt alone.
    const auto held = m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return held == Qt::AltModifier;
}

} // namespace KeyInputMapping

KeyInput KeyInput::fromQt(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text, quint32 nativeScanCode,
                          bool autoRepeat)
{
    KeyInput input;
    input.isAutoRepeat = autoRepeat;
    input.text = text;
    input.modifierFlags = KeyInputMapping::modifierFlags(modifiers);

    input.keyCode = codeForSpecialKey(qtKey, modifiers);
    // Keypad digits share Qt key values with the top row, so they stay unknown here instead of
    // passing for it; keypad Enter was already matched above.
    if (input.keyCode == KeyCode::unknown && !(modifiers & Qt::KeypadModifier)) {
        input.keyCode = codeForScanCode(nativeScanCode);
        if (input.keyCode == KeyCode::unknown)
            input.keyCode = codeForCharacterKey(qtKey);
    }

    const bool otherModifiers = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Shift is left out of the test, so Shift+A keeps "A". With Ctrl held the text may be a
    // control character, so Ctrl+C takes "c" from the key instead. A key outside Latin-1 falls
    // back to its text, and with no text the field stays empty.
    if (!otherModifiers && !text.isEmpty()) {
        input.charactersIgnoringModifiers = text;
    } else if (isLetterOrTypable(qtKey)) {
        input.charactersIgnoringModifiers = QString(QChar(qtKey)).toLower();
    } else if (!text.isEmpty()) {
        input.charactersIgnoringModifiers = text;
    }
    return input;
}

KeyInput KeyInput::fromEvent(const QKeyEvent &event)
{
    return fromQt(event.key(), event.modifiers(), event.text(), event.nativeScanCode(), event.isAutoRepeat());
}
