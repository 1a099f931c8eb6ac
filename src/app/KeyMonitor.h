// Sees every key of the application before the focused widget does: key-downs go to the
// state's key routing, modifier changes to its modifier state. A consumed key goes no further
// and never fires a menu shortcut; any other key reaches the focused widget unchanged.
#pragma once

#include "app/WidgetKeyboardContext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class AppState;
class QKeyEvent;

class KeyMonitor : public QObject {
    Q_OBJECT
public:
    // Gives the state the widgets' keyboard facts for as long as the monitor lives.
    explicit KeyMonitor(AppState &state, QObject *parent = nullptr);
    ~KeyMonitor() override;

    void start();
    void stop();
    bool isRunning() const { return m_running; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The routing's answer for a key-down, kept from the shortcut check to the key press.
    struct Decision {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool autoRepeat = false;
        quint64 timestamp = 0;
        bool consumed = false;
        bool answers(const QKeyEvent &event) const;
    };

    bool filterKey(QObject *watched, QKeyEvent *event);
    bool route(QKeyEvent *event);
    void applicationStateChanged(Qt::ApplicationState state);

    QPointer<AppState> m_state;
    WidgetKeyboardContext m_context;
    std::optional<Decision> m_pending;
    bool m_running = false;
};
