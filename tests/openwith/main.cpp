// Test entry for open-with against the tests' own desktop: it is installed before GLib or Qt
// reads an XDG folder.
#include "DesktopFixture.h"
#include "TestProgramMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    return runTestProgram<QApplication>(argc, argv, TestDesktop::install);
}
