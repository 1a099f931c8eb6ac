// Presses the button with the given id of the DOS dialog on screen, as a click on it would.
#pragma once

#include "State/AppState.h"

#include <gtest/gtest.h>

inline void answerDosDialog(AppState &state, const QString &id)
{
    const auto dialog = state.activeDosDialog();
    ASSERT_TRUE(dialog.has_value()) << "no dialog for " << id.toStdString();
    for (int i = 0; i < dialog->actions.size(); ++i) {
        if (dialog->actions[i].id == id) {
            state.dosDialogActionIndex = i;
            state.activateDosDialogFocusedAction(false);
            return;
        }
    }
    ADD_FAILURE() << "no button " << id.toStdString() << " in " << dialog->title.toStdString();
}
