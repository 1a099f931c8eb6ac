// The dialog overlay of the window: over a dimmed backdrop it shows the transfer panel while a
// transfer is displayed, else the DOS dialog the state asks, else nothing (it hides itself).
// The backdrop takes clicks without acting on them.
#pragma once

#include "Views/ModalBackdrop.h"

class AppState;
class DosDialogBox;
class TransferPanelView;

class DosAlertView : public ModalBackdrop {
    Q_OBJECT
public:
    // Covers the whole parent; the parent is the window's root view.
    DosAlertView(AppState &state, QWidget *parent);

    // Whether the overlay has something to show.
    static bool isShown(const AppState &state);

    DosDialogBox *dialogBox() const { return m_dialog; }
    TransferPanelView *transferPanel() const { return m_transfer; }

    // Follows the state at once; also called on every change of the state.
    void sync();

private:
    AppState &m_state;
    DosDialogBox *m_dialog;
    TransferPanelView *m_transfer;
};
