// A state object on a fresh settings store whose panes start in a temporary folder, in English.
#pragma once

#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"

#include <memory>

class AppStateInTestDir {
public:
    AppStateInTestDir()
    {
        settings.store().set("startupDirectory", dir.path());
        state = std::make_unique<AppState>();
        state->setAppLanguage(AppLanguage::english);
    }

    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<AppState> state;
};
