// The "COPY" prompt for the name of a copy made in the item's own folder. It opens with the
// item's name wholly selected, so that typing replaces it; a refused name shows a warning line
// until the next edit. Esc or a click beside the box abandons the rest of the batch.
#pragma once

#include "Views/PromptBox.h"

class CopyAsNamePromptView : public PromptBox {
    Q_OBJECT
public:
    CopyAsNamePromptView(AppState &state, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // After the field has the focus: select its whole text.
    void selectNameSoon();

    qsizetype m_remaining = -1; // items still waiting when the name was last offered
};
