// Test entry for open-with against the tests' own desktop: it is installed before GLib or Qt
// reads an XDG folder.
#include "DesktopFixture.h"
#include "Models/ListingWait.h"
#include "Platform/JobRuntime.h"
#include "Platform/SettingsStore.h"

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestDesktop::install();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    // A pane's listing is in place when the call that asked for it returns, as tests read the
    // rows right after.
    ListingWait::setForTesting(Jobs::waitUntilDone);
    const int failed = RUN_ALL_TESTS();
    Jobs::shutdown();
    return failed;
}
