// The "COPY" / "MOVE" destination prompt: the items, where they come from, and the folder to
// type. Return resolves the folder and goes on with the copy or move; Esc or a click beside
// the box abandons it.
#pragma once

#include "Views/PromptBox.h"

class CopyMovePathPromptView : public PromptBox {
    Q_OBJECT
public:
    CopyMovePathPromptView(AppState &state, QWidget *parent);

    // The texts of the box for the state's open request.
    static PromptBoxContent content(const AppState &state);
};
