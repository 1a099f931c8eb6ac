// A state in English whose panes list a temporary folder, with the Trash in a temporary home and
// a transfer clock on which the progress display never has to linger, for the tests of delete,
// rename, create, wildcard tagging and attributes.
#pragma once

#include "AppStateFixture.h"
#include "Features/Editor/Editor.h"
#include "Features/FileOperations/FileOperations.h"
#include "ScopedEnv.h"
#include "SettledJobs.h"

#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

class FileOperationsTest : public ::testing::Test, protected AppStateInTestDir {
protected:
    FileOperationsTest()
    {
        // Each reading of the clock is a second later than the one before.
        auto ticks = std::make_shared<std::atomic<int>>(0);
        state->setTransferClock([ticks] { return double(ticks->fetch_add(1)); });
    }

    FileOperations &ops() { return state->fileOperations(); }
    // Lists both panes again after the test made its files.
    void list() { state->refreshAllFilers(false); }

    int rowOf(const QString &name, PaneSide side = PaneSide::left) const
    {
        const QList<FileEntry> shown = state->displayedEntries(side);
        for (int i = 0; i < shown.size(); ++i)
            if (shown[i].name == name)
                return i;
        return -1;
    }
    void putCursorOn(const QString &name)
    {
        ASSERT_GE(rowOf(name), 0) << name.toStdString();
        state->setSelection(rowOf(name), PaneSide::left, true);
    }
    QString cursorName() const
    {
        const auto entry = state->selectionEntry(PaneSide::left);
        return entry ? entry->name : QStringLiteral("<none>");
    }
    void tag(const QStringList &names, PaneSide side = PaneSide::left)
    {
        QSet<QString> keys = state->tags(side);
        for (const QString &name : names)
            keys.insert(dir(name));
        state->setTags(keys, side);
    }
    QString error() const { return state->errorMessage->value_or(QString()); }
    // Answers the delete question and waits until the work has come back.
    void confirmDeleteAndSettle()
    {
        ops().confirmPendingDelete();
        ASSERT_TRUE(settleJobs());
        ASSERT_FALSE(state->isTransferring());
    }

    ScopedTrashHome trash;
};
