// The overlays of the features, registered with the window's overlay host in one place.
#pragma once

class RootView;

void registerFeatureOverlays(RootView &root);
