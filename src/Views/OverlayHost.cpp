/*
 * Keeps at most one overlay widget alive and swaps it when the state asks for another. A change
 * signal or a new registration leads to syncFromState, which compares the wanted registration
 * index with the current one and rebuilds only on a difference. The current index also decides on
 * the backdrop, the placing and what a click beside the box does, so it must be set before any of
 * these run.
 */
#include "Views/OverlayHost.h"

#include "State/AppState.h"

#include <QMouseEvent>
#include <QPainter>

OverlayHost::OverlayHost(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    hide();
    connect(&state, &AppState::anyChanged, this, [this] { syncFromState(); });
}

void OverlayHost::registerOverlay(OverlayRegistration registration)
{
    // Appending leaves the earlier indices valid, so m_currentIndex still points to its
    // registration. The sync shows a box at once if the state already wants it.
    m_registrations.append(std::move(registration));
    syncFromState();
}

std::optional<OverlaySlot> OverlayHost::currentSlot() const
{
    if (m_currentIndex < 0)
        return std::nullopt;
    return m_registrations[m_currentIndex].slot;
}

bool OverlayHost::hasBackdrop() const
{
    return m_currentIndex >= 0 && m_registrations[m_currentIndex].slot.has_value();
}

int OverlayHost::wantedIndex() const
{
    // Registrations without a slot are asked first, which puts them above the state's top overlay.
    // If several match, the first one registered wins.
    for (int i = 0; i < m_registrations.size(); ++i) {
        const OverlayRegistration &r = m_registrations[i];
        if (!r.slot && r.isShown && r.isShown(m_state))
            return i;
    }
    const auto top = m_state.topOverlay();
    if (!top)
        return -1;
    for (int i = 0; i < m_registrations.size(); ++i)
        if (m_registrations[i].slot == top)
            return i;
    return -1;
}

void OverlayHost::syncFromState()
{
    const int wanted = wantedIndex();
    if (wanted == m_currentIndex)
        return;
    // The old box goes before the new one is made, and the index changes before placeCurrent,
    // which reads it through hasBackdrop.
    delete m_current;
    m_current = nullptr;
    m_currentIndex = wanted;
    if (wanted < 0) {
        hide();
        return;
    }
    // If make returns null, the host still shows with no box, and the unchanged index keeps later
    // syncs from trying again.
    m_current = m_registrations[wanted].make(m_state, this);
    if (m_current)
        m_current->show();
    placeCurrent();
    show();
    raise();
    update();
}

void OverlayHost::placeCurrent()
{
    if (!m_current)
        return;
    if (!hasBackdrop()) {
        m_current->setGeometry(rect());
        return;
    }
    // A hint larger than the host is cut to the host's size. In a host of 800 by 600, a hint of
    // 480 by 280 is placed at (160, 160).
    const QSize size = m_current->sizeHint().boundedTo(this->size());
    QRect box(QPoint(0, 0), size);
    box.moveCenter(rect().center());
    m_current->setGeometry(box);
}

void OverlayHost::resizeEvent(QResizeEvent *)
{
    placeCurrent();
}

bool OverlayHost::event(QEvent *event)
{
    // A box whose content changed its size (a new font size, a warning line) asks for a new place.
    if (event->type() == QEvent::LayoutRequest) {
        placeCurrent();
        return true;
    }
    return QWidget::event(event);
}

void OverlayHost::paintEvent(QPaintEvent *)
{
    if (!hasBackdrop())
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.45f));
}

void OverlayHost::mousePressEvent(QMouseEvent *event)
{
    // A click the overlay did not take itself bubbles up here; only one beside it is the backdrop's.
    if (event->button() != Qt::LeftButton || !hasBackdrop())
        return;
    if (m_current && m_current->geometry().contains(event->position().toPoint()))
        return;
    // hasBackdrop was true above, so the index is valid and the slot holds a value.
    m_state.dismissOverlay(*m_registrations[m_currentIndex].slot);
}
