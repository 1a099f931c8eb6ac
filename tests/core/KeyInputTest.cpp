/*
 * Pins down how Qt key data becomes the program's own KeyInput: the key code, the modifier flags
 * and the character that remains when modifiers are left out. The first three tests walk local
 * tables of rows, each row standing for one key event and its expected result, so adding a case
 * means adding a row. The last test asks directly when Alt counts as the Fn key, a rule that the
 * key codes and flags in the tables also follow. Nothing is shared between the tests.
 */
#include "Platform/KeyInput.h"

#include <gtest/gtest.h>

TEST(KeyInput, KeyCodes)
{
    struct Row {
        const char *label;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        // Zero stands for an event without a scan code, so such a row is decided by the Qt key and
        // its modifiers.
        quint32 scan;
        uint16_t code;
    };
    // Where a scan code is given for a letter, the position wins over the typed character: Key_Q
    // with scan code 38 is still KeyCode::a. With scan code 0 the Qt key decides, as for "4 by
    // key". The keypad digit has to end as unknown rather than fall back to the main-row code.
    const Row rows[] = {
        {"Esc", Qt::Key_Escape, {}, "\x1b", 9, KeyCode::escape},
        {"Return", Qt::Key_Return, {}, "\r", 36, KeyCode::returnKey},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", 104, KeyCode::keypadEnter},
        {"Tab", Qt::Key_Tab, {}, "\t", 23, KeyCode::tab},
        {"Backtab is Tab", Qt::Key_Backtab, Qt::ShiftModifier, "", 23, KeyCode::tab},
        {"Space", Qt::Key_Space, {}, " ", 65, KeyCode::space},
        {"Backspace", Qt::Key_Backspace, {}, "\b", 22, KeyCode::backspace},
        {"Delete", Qt::Key_Delete, {}, "", 119, KeyCode::forwardDelete},
        {"Home", Qt::Key_Home, {}, "", 0, KeyCode::home},
        {"End", Qt::Key_End, {}, "", 0, KeyCode::end},
        {"PgUp", Qt::Key_PageUp, {}, "", 0, KeyCode::pageUp},
        {"PgDn", Qt::Key_PageDown, {}, "", 0, KeyCode::pageDown},
        {"Left", Qt::Key_Left, {}, "", 0, KeyCode::left},
        {"Right", Qt::Key_Right, {}, "", 0, KeyCode::right},
        {"Down", Qt::Key_Down, {}, "", 0, KeyCode::down},
        {"Up", Qt::Key_Up, {}, "", 0, KeyCode::up},
        {"F3", Qt::Key_F3, {}, "", 0, KeyCode::f3},
        {"F4", Qt::Key_F4, {}, "", 0, KeyCode::f4},
        {"F5", Qt::Key_F5, {}, "", 0, KeyCode::f5},
        {"F6", Qt::Key_F6, {}, "", 0, KeyCode::f6},
        {"F7", Qt::Key_F7, {}, "", 0, KeyCode::f7},
        {"F8", Qt::Key_F8, {}, "", 0, KeyCode::f8},
        {"A without scan code", Qt::Key_A, {}, "a", 0, KeyCode::a},
        {"A position on an AZERTY layout types Q", Qt::Key_Q, {}, "q", 38, KeyCode::a},
        {"1", Qt::Key_1, {}, "1", 10, KeyCode::one},
        {"4 by key", Qt::Key_4, {}, "4", 0, KeyCode::four},
        {"period", Qt::Key_Period, {}, ".", 60, KeyCode::period},
        {"Shift+period types >", Qt::Key_Greater, Qt::ShiftModifier, ">", 60, KeyCode::period},
        {"keypad 1 is not the main-row 1", Qt::Key_1, Qt::KeypadModifier, "1", 87, KeyCode::unknown},
        {"Alt alone is Fn", Qt::Key_Alt, Qt::AltModifier, "", 64, KeyCode::function},
        {"Alt with Shift is not Fn", Qt::Key_Alt, Qt::AltModifier | Qt::ShiftModifier, "", 64, KeyCode::unknown},
    };
    for (const Row &r : rows)
        EXPECT_EQ(KeyInput::fromQt(r.key, r.mods, r.text, r.scan).keyCode, r.code) << r.label;
}

TEST(KeyInput, ModifierFlags)
{
    struct Row {
        Qt::KeyboardModifiers mods;
        uint32_t flags;
    };
    // Ctrl in Qt's terms becomes command and Meta becomes control. Alt gives option, plus function
    // when no Shift is held with it. The keypad bit adds no flag, so Ctrl+Shift+Keypad equals
    // command | shift.
    const Row rows[] = {
        {{}, 0},
        {Qt::ShiftModifier, ModifierFlag::shift},
        {Qt::ControlModifier, ModifierFlag::command},
        {Qt::MetaModifier, ModifierFlag::control},
        {Qt::AltModifier, ModifierFlag::option | ModifierFlag::function},
        {Qt::AltModifier | Qt::ShiftModifier, ModifierFlag::option | ModifierFlag::shift},
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier, ModifierFlag::command | ModifierFlag::shift},
    };
    for (const Row &r : rows)
        EXPECT_EQ(KeyInputMapping::modifierFlags(r.mods), r.flags) << int(r.mods);
}

TEST(KeyInput, CharactersIgnoringModifiers)
{
    struct Row {
        const char *label;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        // No value means that the key has no character at all, which is distinct from an empty
        // string.
        std::optional<QString> expected;
    };
    // With Ctrl or Alt held the event's text is useless ("\x03" for Ctrl+C, "∆" for Alt+J), so the
    // letter has to come from the key, in lower case even when Shift is down too. With Shift alone
    // the text stands, giving "C" or ">".
    const Row rows[] = {
        {"plain letter", Qt::Key_C, {}, "c", QString("c")},
        {"Shift applies", Qt::Key_C, Qt::ShiftModifier, "C", QString("C")},
        {"Ctrl ignored, lower-cased", Qt::Key_C, Qt::ControlModifier, "\x03", QString("c")},
        {"Ctrl+Shift still lower-cased", Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "\x01", QString("a")},
        {"Alt ignored", Qt::Key_J, Qt::AltModifier, QString::fromUtf8("∆"), QString("j")},
        {"Shift+period", Qt::Key_Greater, Qt::ShiftModifier, ">", QString(">")},
        {"plus from text", Qt::Key_Plus, Qt::ShiftModifier, "+", QString("+")},
        {"arrow has none", Qt::Key_Left, Qt::ControlModifier, "", std::nullopt},
        {"F5 has none", Qt::Key_F5, {}, "", std::nullopt},
    };
    for (const Row &r : rows)
        EXPECT_EQ(KeyInput::fromQt(r.key, r.mods, r.text, 0).charactersIgnoringModifiers, r.expected) << r.label;
}

TEST(KeyInput, FunctionStandIn)
{
    EXPECT_TRUE(KeyInputMapping::isFunctionStandIn(Qt::AltModifier));
    // The keypad bit is not a held modifier, so it doesn't spoil Alt alone; Ctrl does.
    EXPECT_TRUE(KeyInputMapping::isFunctionStandIn(Qt::AltModifier | Qt::KeypadModifier));
    EXPECT_FALSE(KeyInputMapping::isFunctionStandIn(Qt::AltModifier | Qt::ControlModifier));
    EXPECT_FALSE(KeyInputMapping::isFunctionStandIn({}));
}
