#include "app/KeyMonitor.h"

#include "Platform/KeyInput.h"
#include "State/AppState.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {
bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

Qt::KeyboardModifiers modifierOf(int key)
{
    switch (key) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Qt::MetaModifier;
    default: return Qt::NoModifier;
    }
}

// A modifier key's own event reports the modifiers from before or after the change depending
// on the platform; the state wants them as they are after it.
KeyInput modifierChange(const QKeyEvent &event)
{
    Qt::KeyboardModifiers after = event.modifiers();
    if (event.type() == QEvent::KeyPress)
        after |= modifierOf(event.key());
    else
        after &= ~modifierOf(event.key());
    return KeyInput::fromQt(event.key(), after, event.text(), event.nativeScanCode(), event.isAutoRepeat());
}

// Qt hands one key event to the window, then to the focused widget and up through its
// parents, and the application filter sees every one of these deliveries. The key is routed
// once, at the widget that Qt gives it to first.
bool isFirstReceiver(QObject *watched)
{
    if (watched->isWindowType())
        return false; // the platform's delivery; the widget delivery follows
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    if (QWidget *grabber = QWidget::keyboardGrabber())
        return widget == grabber;
    QWidget *window = widget->window();
    QWidget *focus = window->focusWidget();
    return widget == (focus ? focus : window);
}
} // namespace

bool KeyMonitor::Decision::answers(const QKeyEvent &event) const
{
    return event.key() == key && event.modifiers() == modifiers && event.text() == text &&
           event.isAutoRepeat() == autoRepeat && event.timestamp() == timestamp;
}

KeyMonitor::KeyMonitor(AppState &state, QObject *parent)
    : QObject(parent), m_state(&state)
{
    state.setKeyboardContext(&m_context);
}

KeyMonitor::~KeyMonitor()
{
    stop();
    if (m_state && m_state->keyboardContext() == &m_context)
        m_state->setKeyboardContext(nullptr);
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
    m_pending.reset();
    if (m_state)
        m_state->setFunctionKeyDown(false);
}

bool KeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return filterKey(watched, static_cast<QKeyEvent *>(event));
    case QEvent::InputMethod:
        m_context.noteInputMethodEvent(watched, *static_cast<QInputMethodEvent *>(event));
        break;
    case QEvent::ApplicationStateChange:
        if (watched == QCoreApplication::instance())
            applicationStateChanged(static_cast<QApplicationStateChangeEvent *>(event)->applicationState());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool KeyMonitor::filterKey(QObject *watched, QKeyEvent *event)
{
    if (!m_state || !isFirstReceiver(watched))
        return false;
    // Open menus and native dialogs keep their own keys.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;

    const bool modifier = isModifierKey(event->key());
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Qt tries the menu shortcuts before it delivers the key press, so the key is routed
        // here; an accepted override keeps the shortcut from firing.
        if (modifier)
            return false;
        const bool consumed = route(event);
        m_pending = Decision{event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                             event->timestamp(), consumed};
        return consumed;
    }
    case QEvent::KeyPress: {
        if (modifier) {
            m_state->updateModifierFlags(modifierChange(*event));
            return false;
        }
        if (m_pending && m_pending->answers(*event)) {
            const bool consumed = m_pending->consumed;
            m_pending.reset();
            if (consumed)
                event->accept();
            return consumed;
        }
        m_pending.reset(); // a key sent without a shortcut check
        return route(event);
    }
    default: // key release
        m_pending.reset();
        if (modifier)
            m_state->updateModifierFlags(modifierChange(*event));
        return false;
    }
}

bool KeyMonitor::route(QKeyEvent *event)
{
    const bool consumed = m_state->handleKeyEvent(KeyInput::fromEvent(*event));
    if (consumed)
        event->accept();
    return consumed;
}

void KeyMonitor::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        m_state->setFunctionKeyDown(m_context.isFunctionKeyHeld());
        return;
    }
    // The releases of keys held while switching away go to another window.
    if (m_state->isShiftKeyDown)
        m_state->isShiftKeyDown = false;
    m_state->setFunctionKeyDown(false);
}
