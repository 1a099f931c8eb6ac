#include "app/QuorinApp.h"

#include "Services/Listing/FileAccessMemory.h"
#include "State/AppState.h"
#include "app/AppOverlays.h"
#include "app/AppPaneViews.h"
#include "app/AppTerminationGate.h"
#include "app/MainWindow.h"

#include <QGuiApplication>
#include <QSessionManager>

QuorinApp::QuorinApp()
    : m_state(std::make_unique<AppState>())
{
    m_window = std::make_unique<MainWindow>(*m_state);
    registerFeatureOverlays(*m_window->rootView());
    registerFeaturePaneViews(*m_window->rootView());
    // A quit the editor's question confirmed goes the same way as every other quit.
    connect(m_state.get(), &AppState::applicationTerminationRequested, this, [] { AppTerminationGate::terminate(); },
            Qt::QueuedConnection);
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [](QSessionManager &manager) {
        AppTerminationGate::answerSessionEnd([&manager] { manager.cancel(); });
    });
}

QuorinApp::~QuorinApp()
{
    // The window's views refer to the state; they go first.
    m_window.reset();
    // The remembered folder rights are written in the background a while after they change;
    // what is still waiting is written now, before the process ends.
    FileAccessMemory::flushPendingWrites();
}

void QuorinApp::show()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
