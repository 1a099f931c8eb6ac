/*
 * Binds a prompt box to the copy-as name and warning held by FileOperations, and offers the name
 * afresh for each item of a batch. The box reads its texts through the binding, writes every edit
 * back to the state and confirms through it. Between items the view can stay open, so it watches
 * the count of remaining items to notice that the batch has moved on.
 */
#include "Views/FileOperations/CopyAsNamePromptView.h"

#include "Features/FileOperations/FileOperations.h"
#include "State/AppState.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace {

// Returns -1 when no copy or move is pending, which keeps "no batch" apart from a batch on its
// last item, where the count is 0.
qsizetype remainingItems(const AppState &state)
{
    const auto &batch = state.fileOperations().pendingCopyMove.get();
    return batch ? batch->remaining.size() : -1;
}

} // namespace

CopyAsNamePromptView::CopyAsNamePromptView(AppState &state, QWidget *parent)
    : PromptBox(state,
                Binding{[&state] {
                            const FileOperations &ops = state.fileOperations();
                            PromptBoxContent content{QStringLiteral("COPY"),
                                                     {state.localized(QStringLiteral("copy.need_rename"))},
                                                     QStringLiteral("Name:"),
                                                     state.localized(QStringLiteral("prompt.new_name")),
                                                     ops.copyAsNameWarning.get(),
                                                     state.localized(QStringLiteral("prompt.copy_run"))};
                            content.wrapInformation = true;
                            return content;
                        },
                        [&state] { return state.fileOperations().copyAsNameText.get(); },
                        [&state](const QString &text) {
                            // The warning goes as soon as the user types.
                            state.fileOperations().copyAsNameText = text;
                            state.fileOperations().copyAsNameWarning = QString();
                        },
                        [&state] { state.fileOperations().confirmCopyAsName(); }},
                standardWidth, parent)
{
    m_remaining = remainingItems(state);
    // The next item of the batch asks again: its own name, selected anew.
    connect(&state, &AppState::anyChanged, this, [this, &state] {
        // anyChanged also fires for unrelated changes, so only a different count, such as 3
        // becoming 2, selects the name again. Otherwise a half-typed name could be reselected and
        // overwritten by the next key.
        const qsizetype remaining = remainingItems(state);
        if (remaining == m_remaining)
            return;
        m_remaining = remaining;
        if (isVisible()) {
            field()->setFocus(Qt::OtherFocusReason);
            selectNameSoon();
        }
    });
}

void CopyAsNamePromptView::showEvent(QShowEvent *event)
{
    PromptBox::showEvent(event); // the field takes the focus on the next turn
    selectNameSoon();
}

void CopyAsNamePromptView::selectNameSoon()
{
    // The zero timer queues the selection behind the focus change that the base class has already
    // queued. The QPointer covers a field destroyed before the timer fires.
    QPointer<QLineEdit> name(field());
    QTimer::singleShot(0, this, [name] {
        if (name)
            name->selectAll();
    });
}
