/*
 * Supplies the window's overlay host with the means to build the prompts, pickers and dialogs of
 * the features, and the root view with two of its pane views. An overlay entry pairs a slot, or a
 * test of its own, with a lambda that takes the state and a parent widget and returns the new box
 * as a plain QWidget. The lambdas capture nothing, so they keep no reference to the root view or
 * the host and get what they need when they are called. QuorinApp calls this in its constructor,
 * after the main window has built its root view.
 */
#include "app/AppOverlays.h"

#include "State/AppState.h"
#include "Views/DosAlertView.h"
#include "Views/FileOperations/AttributePromptView.h"
#include "Views/FileOperations/CopyAsNamePromptView.h"
#include "Views/FileOperations/CopyMovePathPromptView.h"
#include "Views/FileOperations/NamePromptViews.h"
#include "Views/FileSearch/FileSearchPaneView.h"
#include "Views/FolderTree/TreePaneView.h"
#include "Views/Ftp/FtpConnectPromptView.h"
#include "Views/Navigation/DosListBox.h"
#include "Views/Navigation/JumpDialogView.h"
#include "Views/Navigation/PickerViews.h"
#include "Views/OverlayHost.h"
#include "Views/RootView.h"
#include "Views/SortPickerView.h"

// The root view must already have its overlay host, because the pointer is dereferenced at once.
void registerFeatureOverlays(RootView &root)
{
    // Each feature with a prompt or picker registers how its box is made; which one shows is the
    // state's to say.
    OverlayHost &host = *root.overlayHost();
    // The alert belongs to no slot, so it brings its own test, DosAlertView::isShown. The entries
    // with a slot leave that third field empty.
    host.registerOverlay({std::nullopt,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new DosAlertView(state, parent); },
                          &DosAlertView::isShown});
    host.registerOverlay({OverlaySlot::sortPicker,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new SortPickerView(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::renamePrompt,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new RenamePromptView(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::zipNamePrompt,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new ZipNamePromptView(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::createItemPrompt,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new CreateItemPromptView(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::wildcardPrompt,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new WildcardTagPromptView(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::attributePrompt,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new AttributePromptView(state, parent); },
                          {}});

    // Pane views go to the root view instead of the host. They are keyed by kind and also receive
    // the side they are built for. The viewer and gallery kinds are registered in
    // registerFeaturePaneViews, so look in both places before adding a kind.
    root.registerPaneView(PaneViewKind::search, [](AppState &state, PaneSide side, QWidget *parent) -> QWidget * {
        return new FileSearchPaneView(state, side, parent);
    });

    root.registerPaneView(PaneViewKind::tree, [](AppState &state, PaneSide side, QWidget *parent) -> QWidget * {
        return new TreePaneView(state, side, parent);
    });
    // The two pickers come from factory functions instead of constructors, which keeps their
    // concrete widget class out of this code.
    host.registerOverlay({OverlaySlot::volumePicker,
                          [](AppState &state, QWidget *parent) -> QWidget * { return PickerViews::makeVolumePicker(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::openWithPicker,
                          [](AppState &state, QWidget *parent) -> QWidget * { return PickerViews::makeOpenWithPicker(state, parent); },
                          {}});
    // The jump and pair dialogs share JumpDialogView and differ here only in the factory function,
    // so each has its own slot.
    host.registerOverlay({OverlaySlot::jumpDialog,
                          [](AppState &state, QWidget *parent) -> QWidget * { return JumpDialogView::makeJumpDialog(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::pairDialog,
                          [](AppState &state, QWidget *parent) -> QWidget * { return JumpDialogView::makePairDialog(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::copyMovePathPrompt,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new CopyMovePathPromptView(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::copyAsNamePrompt,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new CopyAsNamePromptView(state, parent); },
                          {}});
    host.registerOverlay({OverlaySlot::ftpConnectPrompt,
                          [](AppState &state, QWidget *parent) -> QWidget * { return new FtpConnectPromptView(state, parent); },
                          {}});
}
