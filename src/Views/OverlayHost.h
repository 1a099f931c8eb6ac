// The one place where dialogs, prompts and pickers are shown over the whole window. Each
// feature registers its overlay: when it is shown (a test of the state), how its widget is
// made, and what a click on the dimmed backdrop does. Of the overlays whose test holds, only
// the one of highest precedence is shown.
#pragma once

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class AppState;

// Precedence of the overlays, highest first.
enum class OverlaySlot {
    dosAlert = 1, // the DOS-style dialog and the transfer panel
    sortPicker,
    jumpDialog,
    pairDialog,
    volumePicker,
    openWithPicker,
    wildcardPrompt,
    createItemPrompt,
    renamePrompt,
    zipNamePrompt,
    attributePrompt,
    copyMovePathPrompt,
    copyAsNamePrompt,
    ftpConnectPrompt,
};

struct OverlayRegistration {
    OverlaySlot slot;
    std::function<bool(const AppState &)> isShown;
    std::function<QWidget *(AppState &, QWidget *parent)> make;
    // A click on the backdrop. An overlay without one gets no backdrop and covers the whole
    // window itself (the DOS dialog draws its own box and shade); one with it is centred over
    // a black backdrop at 45 %.
    std::function<void(AppState &)> onBackdropClick;
};

class OverlayHost : public QWidget {
    Q_OBJECT
public:
    OverlayHost(AppState &state, QWidget *parent);

    void registerOverlay(OverlayRegistration registration);
    // Shows the overlay of highest precedence whose test holds, or none.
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

    AppState &m_state;
    QList<OverlayRegistration> m_registrations;
    int m_currentIndex = -1;
    QWidget *m_current = nullptr;
};
