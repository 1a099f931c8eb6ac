// The whole program started in a test as a user starts it on a startup folder: the window shown
// and its first turn of events done; and ended again with any quit handler a test set.
#pragma once

#include "State/AppState.h"
#include "StateFixture.h"
#include "app/AppTerminationGate.h"
#include "app/MainWindow.h"
#include "app/QuorinApp.h"

#include <QTest>
#include <memory>

inline std::unique_ptr<QuorinApp> startQuorin(ScopedSettings &settings, const QString &startupFolder)
{
    settings.store().set("startupDirectory", startupFolder);
    auto app = std::make_unique<QuorinApp>();
    app->show();
    processPendingEvents();
    return app;
}

inline void endQuorin(std::unique_ptr<QuorinApp> &app)
{
    app.reset();
    AppTerminationGate::setHandler({});
}

// The cursor on the named row of a pane, which gets the focus.
inline void cursorOn(AppState &state, const QString &name, PaneSide side = PaneSide::left)
{
    state.setFocusedSide(side);
    const QList<FileEntry> rows = state.displayedEntries(side);
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].name == name)
            state.setSelection(i, side, true);
    processPendingEvents();
}

// Return on the named row of a pane, as the user opens a file in the viewer.
inline void returnOn(QuorinApp &app, const QString &name, PaneSide side = PaneSide::left)
{
    cursorOn(app.state(), name, side);
    QTest::keyClick(app.window().windowHandle(), Qt::Key_Return);
}
