// The root of everything drawn in the window: the function-key legend along the top, the two
// panes side by side, the status line at the bottom, and over all of it the overlay host for
// dialogs, prompts and pickers. It owns the key monitor while it is shown and lists the panes
// when it first appears.
#pragma once

#include "Models/PaneMode.h"
#include "Views/PaneChoice.h"
#include "app/KeyMonitor.h"

#include <array>
#include <QWidget>
#include <functional>

class AppState;
class FunctionToolbarView;
class OverlayHost;
class StatusLineSlot;

using PaneViewFactory = std::function<QWidget *(AppState &, PaneSide, QWidget *parent)>;

class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(AppState &state, QWidget *parent = nullptr);

    FunctionToolbarView *legend() const { return m_legend; }
    // The view a pane shows now.
    QWidget *pane(PaneSide side) const { return side == PaneSide::left ? m_panes[0] : m_panes[1]; }
    StatusLineSlot *statusLine() const { return m_status; }
    OverlayHost *overlayHost() const { return m_overlays; }
    KeyMonitor &keyMonitor() { return m_keyMonitor; }

    // Replaces the view made for a kind of pane (the file list is built in; the other kinds show
    // a framed placeholder until their feature registers its view).
    void registerPaneView(PaneViewKind kind, PaneViewFactory factory);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void syncFromState();
    void syncPane(int index, bool force);
    void clearModifierState();

    AppState &m_state;
    KeyMonitor m_keyMonitor;
    FunctionToolbarView *m_legend = nullptr;
    class QHBoxLayout *m_paneRow = nullptr;
    QWidget *m_panes[2] = {nullptr, nullptr};
    QString m_paneIdentity[2];
    StatusLineSlot *m_status = nullptr;
    OverlayHost *m_overlays = nullptr;
    std::array<PaneViewFactory, 5> m_factories;
    double m_appliedFontSize = 0;
};
