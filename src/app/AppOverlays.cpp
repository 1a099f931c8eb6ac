#include "app/AppOverlays.h"

#include "Models/AppState.h"
#include "Views/DosAlertView.h"
#include "Views/OverlayHost.h"
#include "Views/RootView.h"
#include "Views/SortPickerView.h"

void registerFeatureOverlays(RootView &root)
{
    // Each feature with a dialog, prompt or picker adds its registration here, in the slot of its
    // precedence (OverlaySlot); the host shows the highest one whose test holds.
    OverlayHost &host = *root.overlayHost();
    host.registerOverlay({OverlaySlot::dosAlert, &DosAlertView::isShown,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new DosAlertView(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::sortPicker, [](const AppState &state) { return state.isSortPickerOpen.get(); },
                          [](AppState &state, QWidget *parent) -> QWidget * { return new SortPickerView(state, parent); },
                          [](AppState &state) { state.endSortPicker(); }});
}
