/*
 * Merges bursts of changes into one signal: the first markChanged() queues emitChanged(), and
 * further calls until then queue nothing more.
 */
#include "Features/Feature.h"

#include "State/AppState.h"

Feature::Feature(AppState &state)
    : m_state(state)
{
}

void Feature::markChanged()
{
    m_state.markAnyChanged();
    if (m_changePending)
        return;
    m_changePending = true;
    QMetaObject::invokeMethod(this, &Feature::emitChanged, Qt::QueuedConnection);
}

void Feature::emitChanged()
{
    // Cleared before the signal, so that a change made by a slot of changed() queues a new one.
    m_changePending = false;
    emit changed();
}
