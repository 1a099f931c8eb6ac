// The one place where dialogs, prompts and pickers are shown over the whole window. Each
// feature registers how its box is made; which box shows is the state's to say (the DOS dialog,
// else the state's top overlay), so the box on top is always the one that gets the keys.
#pragma once

#include "State/Overlay.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class AppState;

// How one box is made. The DOS dialog (no slot) stands above every overlay and draws its own
// box and shade over the whole window; an overlay of a slot is centred over a black backdrop at
// 45 %, and a click on the backdrop dismisses it through the state.
struct OverlayRegistration {
    std::optional<OverlaySlot> slot;
    std::function<QWidget *(AppState &, QWidget *parent)> make;
    // The DOS dialog only: whether it is shown.
    std::function<bool(const AppState &)> isShown;
};

class OverlayHost : public QWidget {
    Q_OBJECT
public:
    OverlayHost(AppState &state, QWidget *parent);

    void registerOverlay(OverlayRegistration registration);
    // Shows the DOS dialog, else the state's top overlay when a box is registered for it.
    void syncFromState();

    QWidget *currentOverlay() const { return m_current; }
    std::optional<OverlaySlot> currentSlot() const;
    bool hasBackdrop() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeCurrent();
    int wantedIndex() const;

    AppState &m_state;
    QList<OverlayRegistration> m_registrations;
    int m_currentIndex = -1;
    QWidget *m_current = nullptr;
};
