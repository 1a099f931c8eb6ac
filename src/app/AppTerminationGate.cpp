/*
 * Funnels quit requests through one replaceable handler that answers with end now or cancel. The
 * handler built for the state refuses while work is unsaved and starts the confirmation; the
 * confirmed quit comes back later as a new request, which then passes.
 */
#include "app/AppTerminationGate.h"

#include "Features/Editor/Editor.h"
#include "Features/Ftp/Ftp.h"
#include "State/AppState.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {
// Written by the window and read by every quit request, all on the main thread.
AppTerminationGate::Handler &installedHandler()
{
    // Created on first use, so a request made before a handler is set finds an empty one and gets
    // terminateNow.
    static AppTerminationGate::Handler handler;
    return handler;
}
} // namespace

void AppTerminationGate::setHandler(Handler handler)
{
    installedHandler() = std::move(handler);
}

AppTerminationGate::Reply AppTerminationGate::applicationShouldTerminate()
{
    const Handler &handler = installedHandler();
    return handler ? handler() : Reply::terminateNow;
}

AppTerminationGate::Handler AppTerminationGate::handlerFor(AppState &state)
{
    return [weak = QPointer<AppState>(&state)] {
        if (!weak || weak->quitIsConfirmed)
            return Reply::terminateNow;
        // Pending FTP uploads hold back the quit just as unsaved text does; either one is enough.
        if (weak->editor().editorSessionIsDirty() || !weak->ftp().pendingFTPUploads().isEmpty()) {
            weak->beginQuitConfirm();
            return Reply::terminateCancel;
        }
        return Reply::terminateNow;
    };
}

AppTerminationGate::Reply AppTerminationGate::answerSessionEnd(const std::function<void()> &cancelShutdown)
{
    const Reply reply = applicationShouldTerminate();
    if (reply == Reply::terminateCancel && cancelShutdown)
        cancelShutdown();
    return reply;
}

void AppTerminationGate::terminate()
{
    bool anyWindow = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        anyWindow = anyWindow || (w->isVisible() && w->isWindow() && !w->windowFlags().testFlag(Qt::Popup));
    // The gate is not asked here when a window is visible, because the window's closeEvent asks
    // it.
    if (anyWindow) {
        QApplication::closeAllWindows();
        return;
    }
    if (applicationShouldTerminate() == Reply::terminateNow)
        QCoreApplication::quit();
}
