// Test entry for widgets, driven without a display.
#include "Platform/MediaBackend.h"
#include "TestProgramMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    return runTestProgram<QApplication>(argc, argv, MediaBackend::choose);
}
