// Two panes side by side for copy and move tests: the left one (focused) shows `src`, the right
// one `dst`, both real folders in a temporary folder. The transfer clock runs fast, so that a
// progress display goes as soon as its work has ended and a test never waits out its minimum
// time; and a batch can be run until it ends or asks.
#pragma once

#include "Features/FileOperations/FileOperations.h"
#include "HangBound.h"
#include "Platform/JobRuntime.h"
#include "SettledJobs.h"
#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"

#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <memory>

class CopyMoveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.folder("src");
        dir.folder("dst");
    }

    // Call after the files exist: the panes list them.
    void open(const QString &left = QStringLiteral("src"), const QString &right = QStringLiteral("dst"))
    {
        settings.store().set("startupDirectory", dir(left));
        state = std::make_unique<AppState>();
        state->setAppLanguage(AppLanguage::english);
        state->setTransferClock([now = 0.0]() mutable { return now += 10; });
        state->applyLayoutMode(LayoutMode::dualFiler);
        state->navigate(FilerLocation::directory(dir(right)), PaneSide::right);
        state->navigate(FilerLocation::directory(dir(left)), PaneSide::left);
        state->setFocusedSide(PaneSide::left);
    }

    FileOperations &ops() { return state->fileOperations(); }

    void tag(const QStringList &names, const QString &folder = QStringLiteral("src"))
    {
        QSet<QString> keys;
        for (const QString &name : names)
            keys << dir(folder + QLatin1Char('/') + name);
        state->setTags(keys, PaneSide::left);
    }
    void putCursorOn(const QString &name, PaneSide side = PaneSide::left)
    {
        const QList<FileEntry> shown = state->displayedEntries(side);
        for (int i = 0; i < shown.size(); ++i)
            if (shown[i].name == name)
                state->setSelection(i, side, true);
    }
    FileEntry row(const QString &name, PaneSide side) const
    {
        for (const FileEntry &e : state->displayedEntries(side))
            if (e.name == name)
                return e;
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }
    QStringList namesShown(PaneSide side) const
    {
        QStringList names;
        for (const FileEntry &e : state->entries(side))
            if (!e.isParent)
                names << e.name;
        return names;
    }

    QString title() const
    {
        const auto dialog = state->activeDosDialog();
        return dialog ? dialog->title : QStringLiteral("<none>");
    }
    QString error() const { return state->errorMessage->value_or(QString()); }
    QString note() const { return state->noteMessage->value_or(QString()); }
    // A key on the dialog, as the key routing gives it: a letter, Shift for "all".
    bool answer(const char *letter, bool all = false) { return state->handleDosDialogKey(QString(letter), 0xFFFF, all); }
    bool pressReturn() { return state->handleDosDialogKey(std::nullopt, KeyCode::returnKey, false); }

    // Confirms the batch and gives the "EXISTS" dialog each answer (a letter, Shift for "all")
    // in turn; false when the batch does not ask that often or does not end.
    bool confirmAnswering(const QList<std::pair<const char *, bool>> &answers)
    {
        if (!pressReturn())
            return false;
        for (const auto &[letter, all] : answers)
            if (!runUntilQuiet() || title() != "EXISTS" || !answer(letter, all))
                return false;
        return runUntilQuiet();
    }

    bool asking() const
    {
        return !state->isTransferring() && (state->fileOperations().hasCopyMoveConflict() || state->fileOperations().isCopyAsNamePromptOpen);
    }
    // Runs the batch until it has ended or waits for an answer; false when it does neither in time.
    bool runUntilQuiet()
    {
        using namespace std::chrono_literals;
        const QDeadlineTimer deadline(HangBound::milliseconds);
        while (!deadline.hasExpired()) {
            if (asking())
                return true;
            if (Jobs::waitForIdle(0ms)) {
                if (!settleJobs())
                    return false;
                // A delivered result may have started the next item.
                if (Jobs::waitForIdle(0ms) && !state->isTransferring())
                    return true;
                continue;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return false;
    }

    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<AppState> state;
};
