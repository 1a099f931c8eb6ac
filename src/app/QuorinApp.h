// The application object: owns the one state object and the window, and lets the desktop
// session's end pass the quit gate like every other way to quit.
#pragma once

#include <QObject>
#include <memory>

class AppState;
class MainWindow;

class QuorinApp : public QObject {
    Q_OBJECT
public:
    QuorinApp();
    ~QuorinApp() override;

    AppState &state() const { return *m_state; }
    MainWindow &window() const { return *m_window; }
    // Shows the window and gives it the keyboard (there may be no window manager to do that).
    void show();

private:
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<MainWindow> m_window;
};
