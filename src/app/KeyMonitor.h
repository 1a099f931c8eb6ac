// Sees every key of the application before the focused widget does: key-downs go to the
// state's key routing, modifier changes to its modifier state. A consumed key goes no further
// and never fires a menu shortcut.
#pragma once

#include <QObject>

class AppState;

class KeyMonitor : public QObject {
    Q_OBJECT
public:
    explicit KeyMonitor(AppState &state, QObject *parent = nullptr);
    ~KeyMonitor() override;

    void start();
    void stop();
    bool isRunning() const { return m_running; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppState &m_state;
    bool m_running = false;
};
