/*
 * Keeps the overlay in step with the state: each change signal runs sync(), which hides it or puts
 * in the right box and raises it.
 */
#include "Views/DosAlertView.h"

#include "State/AppState.h"
#include "Theme/ModalPalette.h"
#include "Views/DosDialogBox.h"
#include "Views/TransferPanelView.h"

DosAlertView::DosAlertView(AppState &state, QWidget *parent)
    : ModalBackdrop(ModalPalette::dialogBackdropOpacity, parent), m_state(state),
      m_dialog(new DosDialogBox(state, this)), m_transfer(new TransferPanelView(state, this))
{
    connect(&m_state, &AppState::anyChanged, this, &DosAlertView::sync);
    // The signal reports only later changes, so the present state is applied here.
    sync();
}

bool DosAlertView::isShown(const AppState &state)
{
    return state.transferProgress->has_value() || state.hasActiveDosDialog();
}

void DosAlertView::sync()
{
    if (!isShown(m_state)) {
        hide();
        return;
    }
    // The cast gives both branches one pointer type.
    setBox(m_state.transferProgress->has_value() ? static_cast<QWidget *>(m_transfer) : m_dialog);
    show();
    raise();
}
