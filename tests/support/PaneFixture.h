// A state on a fresh settings store whose startup folder is a small temporary folder
// ("..", alpha/, beta/, a.txt, b.txt, c.txt), for tests of the pane views and their rules.
#pragma once

#include "State/AppState.h"
#include "StateFixture.h"
#include "TestDir.h"

#include <memory>

class PaneFixture {
public:
    PaneFixture()
    {
        dir.file("alpha/inner.txt", "inner");
        dir.folder("beta");
        dir.file("a.txt", "a");
        dir.file("b.txt", "bb");
        dir.file("c.txt", "ccc");
        settings.store().set("startupDirectory", dir.path());
        state = std::make_unique<AppState>();
    }

    // Both panes list the folder side by side.
    void listBothPanes()
    {
        state->applyLayoutMode(LayoutMode::dualFiler);
        state->refreshAllFilers(false);
    }

    int rowOf(const QString &name, PaneSide side = PaneSide::left) const
    {
        const QList<FileEntry> shown = state->displayedEntries(side);
        for (int i = 0; i < shown.size(); ++i)
            if (shown[i].name == name)
                return i;
        return -1;
    }
    FileEntry entry(const QString &name, PaneSide side = PaneSide::left) const
    {
        return state->displayedEntries(side).value(rowOf(name, side));
    }

    TestDir dir;
    ScopedSettings settings;
    std::unique_ptr<AppState> state;
};
