// Test entry for the core library: a GUI application (fonts and colours) without a display.
#include <QGuiApplication>
#include "Models/ListingWait.h"
#include "Platform/JobRuntime.h"
#include "Platform/SettingsStore.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Test discovery runs this binary without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    // Never touch the settings of the user running the tests.
    QStandardPaths::setTestModeEnabled(true);
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    // A pane's listing is in place when the call that asked for it returns, as tests read the
    // rows right after; tests of the window meanwhile set a wait of their own (ScopedListingWait).
    ListingWait::setForTesting(Jobs::waitUntilDone);
    const int failed = RUN_ALL_TESTS();
    // No test's background work may outlive the fixtures and static objects it reads.
    Jobs::shutdown();
    return failed;
}
