// Keyboard routing.
#include "Models/AppState.h"

bool AppState::handleKeyEvent(const KeyInput &)
{
    return false;
}

void AppState::updateModifierFlags(const KeyInput &key)
{
    const bool shiftOnly = key.has(ModifierFlag::shift) && !key.has(ModifierFlag::command) &&
                           !key.has(ModifierFlag::option) && !key.has(ModifierFlag::control);
    if (shiftOnly != isShiftKeyDown)
        isShiftKeyDown = shiftOnly;
    setFunctionKeyDown(key.has(ModifierFlag::function));
}

void AppState::setFunctionKeyDown(bool down)
{
    if (down != isFunctionKeyDown)
        isFunctionKeyDown = down;
}
