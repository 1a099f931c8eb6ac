// The whole program started in a test as a user starts it on a startup folder: the window shown
// and its first turn of events done; and ended again with any quit handler a test set.
#pragma once

#include "StateFixture.h"
#include "app/AppTerminationGate.h"
#include "app/QuorinApp.h"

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
