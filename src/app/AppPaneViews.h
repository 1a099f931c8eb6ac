// The pane views of the features, registered with the window's root view in one place.
#pragma once

class RootView;

void registerFeaturePaneViews(RootView &root);
