// The common start of the test programs: offscreen, a private settings store, listings in place
// when the call that asked for them returns, and no background work left after a test or at the
// end. The core tests need fonts and colours (a QGuiApplication), the widget tests a QApplication.
#pragma once

#include "Platform/JobRuntime.h"
#include "Platform/SettingsStore.h"
#include "Services/Ftp/FTPCurl.h"
#include "State/ListingWait.h"
#include "HangBound.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

// What a test started ends with it. Once its fixture is gone, and with it the owners of its jobs
// (the state, a view, a receiver), none of their jobs may still run: the test fails otherwise. The
// FTP connections it kept are closed then, when their jobs have given them back (its server is
// gone, and a connection kept past the end of the program would be memory never freed).
class EndOfTestWork : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        if (!Jobs::endJobsOf(nullptr, HangBound::duration))
            ADD_FAILURE() << "a job whose owner the test destroyed still runs";
        FTPCurl::closeIdleConnections();
    }
};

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
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndOfTestWork);
    const int failed = RUN_ALL_TESTS();
    // No test's background work may outlive the static objects it reads, nor a connection it kept
    // the program: the end the application has (RunEnd). What still runs then would wake among
    // destroyed static objects, so the program ends at once, failed.
    const bool jobsEnded = Jobs::shutdown(HangBound::duration);
    const bool connectionsClosed = FTPCurl::quitConnections(HangBound::duration);
    if (!jobsEnded || !connectionsClosed) {
        std::fprintf(stderr, "%s\n", jobsEnded ? "an FTP connection was still closing at the end"
                                                : "background work still ran at the end");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    return failed;
}
