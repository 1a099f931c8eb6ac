#include "app/AppOverlays.h"

#include "Models/AppState.h"
#include "Views/DosAlertView.h"
#include "Views/FileOperations/CopyAsNamePromptView.h"
#include "Views/FileOperations/CopyMovePathPromptView.h"
#include "Views/OverlayHost.h"
#include "Views/RootView.h"
#include "Views/SortPickerView.h"

void registerFeatureOverlays(RootView &root)
{
    // Each feature with a prompt or picker registers how its box is made; which one shows is the
    // state's to say.
    OverlayHost &host = *root.overlayHost();
    host.registerOverlay({std::nullopt,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new DosAlertView(state, parent); },
                          &DosAlertView::isShown});
    host.registerOverlay({OverlaySlot::sortPicker,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new SortPickerView(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::copyMovePathPrompt,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new CopyMovePathPromptView(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::copyAsNamePrompt,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new CopyAsNamePromptView(state, parent); },
                          {}});
}
