// A test fixture for file-system service tests: a temporary folder, a fresh settings store and an
// empty access memory that reads the store again, as at a new start. The memory's background
// write waits until a test flushes it, so that what a test counts never races the writer.
#pragma once

#include "Platform/SettingsStore.h"
#include "Services/Listing/FileAccessMemory.h"
#include "Services/Listing/FileSystemService.h"
#include "TestDir.h"

#include <gtest/gtest.h>
#include <memory>

class AccessMemoryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileAccessMemory::setWriteDelayForTesting(std::chrono::hours(1));
        useStore(std::make_shared<SettingsStore>());
    }
    void TearDown() override
    {
        FileAccessMemory::resetForTesting();
        FileAccessMemory::setWriteDelayForTesting(FileAccessMemory::writeDelay);
        SettingsStore::replaceShared(m_previous);
    }

    // Installs the store as the shared one and forgets what the memory had loaded; a write still
    // waiting for the previous store is dropped first.
    void useStore(std::shared_ptr<SettingsStore> store)
    {
        FileAccessMemory::resetForTesting();
        auto previous = SettingsStore::replaceShared(std::move(store));
        if (!m_previous)
            m_previous = previous;
    }

    // A folder's rows as a pane lists them, sorted by name, and their names.
    static QList<FileEntry> list(const QString &folder, bool includeHidden = false)
    {
        return FileSystemService::listDirectory(folder, includeHidden, FilerSortMode::name, false, false);
    }
    static QStringList names(const QList<FileEntry> &rows)
    {
        QStringList out;
        for (const FileEntry &e : rows)
            out << e.name;
        return out;
    }

    TestDir dir;

private:
    std::shared_ptr<SettingsStore> m_previous;
};
