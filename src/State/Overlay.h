// The boxes that stand over the window, in the one order that decides both which is drawn on
// top and which gets the keys: the prompts first, then the pickers and list dialogs. The file
// search pane takes keys between the two bands.
#pragma once

#include <array>

enum class OverlaySlot {
    // prompts
    createItemPrompt,
    wildcardPrompt,
    renamePrompt,
    zipNamePrompt,
    copyAsNamePrompt,
    attributePrompt,
    copyMovePathPrompt,
    ftpConnectPrompt,
    // pickers and list dialogs
    sortPicker,
    volumePicker,
    openWithPicker,
    jumpDialog,
    pairDialog,
};

enum class OverlayBand { prompts, pickers };

inline constexpr std::array<OverlaySlot, 13> overlayPrecedence = {
    OverlaySlot::createItemPrompt, OverlaySlot::wildcardPrompt,   OverlaySlot::renamePrompt,
    OverlaySlot::zipNamePrompt,    OverlaySlot::copyAsNamePrompt, OverlaySlot::attributePrompt,
    OverlaySlot::copyMovePathPrompt, OverlaySlot::ftpConnectPrompt, OverlaySlot::sortPicker,
    OverlaySlot::volumePicker,     OverlaySlot::openWithPicker,   OverlaySlot::jumpDialog,
    OverlaySlot::pairDialog,
};

inline constexpr OverlayBand bandOf(OverlaySlot slot)
{
    return slot < OverlaySlot::sortPicker ? OverlayBand::prompts : OverlayBand::pickers;
}
