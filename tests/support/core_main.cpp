// Test entry for the core library: a GUI application (fonts and colours) without a display.
#include "TestProgramMain.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    return runTestProgram<QGuiApplication>(argc, argv);
}
