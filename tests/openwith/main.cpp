// Test entry for open-with against the tests' own desktop: it is installed before GLib or Qt
// reads an XDG folder.
#include "DesktopFixture.h"
#include "WidgetTestMain.h"

int main(int argc, char **argv)
{
    return runWidgetTests(argc, argv, TestDesktop::install);
}
