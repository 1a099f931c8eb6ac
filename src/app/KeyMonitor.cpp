#include "app/KeyMonitor.h"

#include "Models/AppState.h"
#include "Platform/KeyInput.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {
bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}
} // namespace

KeyMonitor::KeyMonitor(AppState &state, QObject *parent)
    : QObject(parent), m_state(state)
{
}

KeyMonitor::~KeyMonitor()
{
    stop();
}

void KeyMonitor::start()
{
    stop();
    QCoreApplication::instance()->installEventFilter(this);
    m_running = true;
}

void KeyMonitor::stop()
{
    if (!m_running)
        return;
    QCoreApplication::instance()->removeEventFilter(this);
    m_running = false;
}

bool KeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // Every key reaches the application filter once per widget it is delivered to; only the
    // first delivery, to a window, is routed.
    if (!watched->isWindowType())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isModifierKey(key->key())) {
            m_state.updateModifierFlags(KeyInput::fromEvent(*key));
            return false;
        }
        if (event->type() == QEvent::KeyPress)
            return m_state.handleKeyEvent(KeyInput::fromEvent(*key));
        return false;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
