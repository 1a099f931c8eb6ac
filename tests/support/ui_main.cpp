// Test entry for widgets, driven without a display.
#include "Platform/MediaBackend.h"
#include "WidgetTestMain.h"

int main(int argc, char **argv)
{
    return runWidgetTests(argc, argv, MediaBackend::choose);
}
