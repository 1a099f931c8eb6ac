// Test entry for widgets, driven without a display; a test that asks for a display of its own
// (QUORIN_TEST_PRIVATE_DISPLAY=1, tests/CMakeLists.txt) runs on one that xvfb-run starts for it,
// drawn through the X platform, and with no sound server (the address leads nowhere, whatever
// server the user running the tests has).
#include "Platform/MediaBackend.h"
#include "TestProgramMain.h"

#include <QApplication>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Starts the program again under xvfb-run, which picks a free display number, unless it only
// lists its tests (as test discovery runs it); returns only where it needs no display.
void runOnPrivateDisplay(int argc, char **argv)
{
    const char *asked = std::getenv("QUORIN_TEST_PRIVATE_DISPLAY");
    if (!asked || std::strcmp(asked, "1") != 0)
        return;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return;
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) {
        std::perror("/proc/self/exe");
        std::_Exit(127);
    }
    program[length] = '\0';
    setenv("QUORIN_TEST_PRIVATE_DISPLAY", "0", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("PULSE_SERVER", "unix:/nonexistent/quorin-test-pulse", 1);
    std::vector<char *> arguments{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                                  const_cast<char *>("-screen 0 1280x1024x24"), program};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    std::perror("xvfb-run");
    std::_Exit(127);
}

} // namespace

int main(int argc, char **argv)
{
    runOnPrivateDisplay(argc, argv);
    return runTestProgram<QApplication>(argc, argv, MediaBackend::choose);
}
