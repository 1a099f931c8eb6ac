// The base of every feature class: it belongs to the state object, reaches the core (panes,
// focus, layout, the dialog, the transfer surface, settings) through it, and has its own
// coalesced changed() so that a view of the feature repaints when the feature changed.
#pragma once

#include "State/Published.h"

#include <QObject>

class AppState;

class Feature : public QObject, public ChangeNotifier {
    Q_OBJECT
public:
    explicit Feature(AppState &state);

    // Sends changed() once on the next event-loop turn, however often it is called before.
    void markChanged() override;

signals:
    void changed();

protected:
    AppState &state() const { return m_state; }

private:
    void emitChanged();

    AppState &m_state;
    bool m_changePending = false;
};
