#include "app/AppOverlays.h"

#include "Views/OverlayHost.h"
#include "Views/RootView.h"

void registerFeatureOverlays(RootView &root)
{
    // Each feature with a dialog, prompt or picker adds its registration here, in the slot of its
    // precedence (OverlaySlot); the host shows the highest one whose test holds.
    (void)root.overlayHost();
}
