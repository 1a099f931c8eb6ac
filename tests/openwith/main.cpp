// Test entry for open-with against the tests' own desktop: it is installed before GLib or Qt
// reads an XDG folder.
#include "DesktopFixture.h"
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
    const int failed = RUN_ALL_TESTS();
    Jobs::shutdown();
    return failed;
}
