// The common start of the test programs: offscreen, a private settings store, listings in place
// when the call that asked for them returns, and no background work left at the end. The core
// tests need fonts and colours (a QGuiApplication), the widget tests a QApplication.
#pragma once

#include "Platform/JobRuntime.h"
#include "Platform/SettingsStore.h"
#include "State/ListingWait.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// `prepare` runs before Qt or GLib read anything of the environment.
template <typename Application>
int runTestProgram(int argc, char **argv, void (*prepare)() = nullptr)
{
    // Test discovery runs the binary without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's journal of what it writes, private to this test program and the programs it
    // starts, never the user's.
    static QTemporaryDir state(QDir::tempPath() + QStringLiteral("/quorin-test-state-XXXXXX"));
    if (state.isValid())
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    if (prepare)
        prepare();
    ::testing::InitGoogleTest(&argc, argv);
    Application app(argc, argv);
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
