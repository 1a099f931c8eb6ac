// A test fixture for file-system service tests: a temporary folder, a fresh settings store and an
// empty access memory that reads the store again, as at a new start. The memory's background
// write waits until a test flushes it, so that what a test counts never races the writer.
#pragma once

#include "Platform/SettingsStore.h"
#include "Services/FileAccessMemory.h"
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

    TestDir dir;

private:
    std::shared_ptr<SettingsStore> m_previous;
};
