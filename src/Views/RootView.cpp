/*
 * Builds the window's column of legend, pane row and status line, and keeps both panes in step
 * with the state. Each kind of pane has a factory; on a state change syncPane() compares a pane's
 * identity string with the stored one and rebuilds the view only if they differ. The overlay host
 * lies outside the layout, so it is sized by hand and raised above each new pane view. Show, hide
 * and activation events drive the key monitor, the modifier flags and the refreshing of the file
 * lists.
 */
#include "Views/RootView.h"

#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Views/FilerPaneView.h"
#include "Views/FunctionToolbarView.h"
#include "Views/OverlayHost.h"
#include "Views/PlaceholderPaneView.h"
#include "Views/StatusBarView.h"
#include "Views/StatusLineSlot.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
// The returned factory keeps only the pointer, so the title must outlive it, as a string literal
// does.
PaneViewFactory placeholder(const char *title)
{
    return [title](AppState &state, PaneSide side, QWidget *parent) -> QWidget * {
        return new PlaceholderPaneView(state, side, QLatin1String(title), parent);
    };
}
} // namespace

RootView::RootView(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state), m_keyMonitor(state)
{
    // Connected before any child view: a new font size is applied before the views measure.
    connect(&state, &AppState::anyChanged, this, &RootView::syncFromState);
    m_factories[int(PaneViewKind::filer)] = [](AppState &s, PaneSide side, QWidget *p) -> QWidget * {
        return new FilerPaneView(s, side, p);
    };
    m_factories[int(PaneViewKind::tree)] = placeholder("TREE");
    m_factories[int(PaneViewKind::gallery)] = placeholder("GALLERY");
    m_factories[int(PaneViewKind::search)] = placeholder("SEARCH");
    m_factories[int(PaneViewKind::viewerEditor)] = placeholder("VIEWER");

    m_appliedFontSize = DOSTheme::currentFontSize();
    setFont(DOSTheme::font());
    setLocale(AppLanguages::resolvedLocale(state.appLanguage()));

    m_legend = new FunctionToolbarView(state, this);
    m_status = new StatusLineSlot(this);
    m_status->setContent(new StatusBarView(state, m_status));
    m_paneRow = new QHBoxLayout;
    m_paneRow->setSpacing(0);
    m_paneRow->setContentsMargins(0, 0, 0, 0);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_legend);
    // Only the pane row has a stretch factor, so it takes the spare height.
    column->addLayout(m_paneRow, 1);
    column->addWidget(m_status);

    // Left before right: on this first pass syncPane() inserts at the pane's index, and the right
    // one needs the left in place. Both are forced, as there is no view yet.
    syncPane(0, true);
    syncPane(1, true);

    m_overlays = new OverlayHost(state, this);
    connect(&state, &AppState::rootRebuildRequested, this, [this] {
        setLocale(AppLanguages::resolvedLocale(m_state.appLanguage()));
        update();
    });
}

// Panes that show this kind now are rebuilt at once. That must be forced, because their identity
// has not changed, only the factory. The factory must be callable, since syncPane() calls it
// without a test.
void RootView::registerPaneView(PaneViewKind kind, PaneViewFactory factory)
{
    m_factories[int(kind)] = std::move(factory);
    for (int i = 0; i < 2; ++i)
        if (PaneChoice::kind(m_state, i == 0 ? PaneSide::left : PaneSide::right) == kind)
            syncPane(i, true);
}

void RootView::syncPane(int index, bool force)
{
    const PaneSide side = index == 0 ? PaneSide::left : PaneSide::right;
    const QString identity = PaneChoice::identity(m_state, side);
    if (!force && identity == m_paneIdentity[index])
        return;
    // Stored before the factory runs, so a state change signalled during construction finds the
    // identity up to date and does not build the view a second time.
    m_paneIdentity[index] = identity;
    QWidget *view = m_factories[int(PaneChoice::kind(m_state, side))](m_state, side, this);
    if (m_panes[index]) {
        // The layout hands back the item that held the old view; it is ours to delete.
        delete m_paneRow->replaceWidget(m_panes[index], view);
        // Deleted only after the layout has swapped it out, since replaceWidget() finds the slot
        // by the old view.
        delete m_panes[index];
    } else {
        m_paneRow->insertWidget(index, view, 1);
    }
    m_panes[index] = view;
    m_paneRow->setStretch(index, 1);
    // A child created under a parent that is already visible starts hidden. It also starts on top
    // of its siblings, which is why the overlays are raised next; they are still null during the
    // constructor's two calls.
    view->show();
    if (m_overlays)
        m_overlays->raise();
}

void RootView::syncFromState()
{
    // Done before the panes are synced, so that a view built below already starts with the new
    // font.
    if (m_appliedFontSize != DOSTheme::currentFontSize()) {
        // Every view measures rows, bars and columns in this font.
        m_appliedFontSize = DOSTheme::currentFontSize();
        setFont(DOSTheme::font());
    }
    syncPane(0, false);
    syncPane(1, false);
    update();
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored; only
    // a show made by the program refreshes the lists and restarts the monitor.
    if (event->spontaneous())
        return;
    m_state.refreshAllFilers(false);
    m_keyMonitor.stop();
    m_keyMonitor.start();
}

void RootView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    m_keyMonitor.stop();
    clearModifierState();
}

// Neither flag may outlast the window's focus: the status bar, for one, shows the free space for
// as long as isShiftKeyDown is set.
void RootView::clearModifierState()
{
    if (m_state.isShiftKeyDown)
        m_state.isShiftKeyDown = false;
    m_state.setFunctionKeyDown(false);
}

bool RootView::event(QEvent *event)
{
    // The modifiers may have changed while another window was active, so the flag is set from the
    // keyboard as it is now. The test is for equality: Alt with Shift does not count.
    if (event->type() == QEvent::WindowActivate) {
        m_state.refreshAllFilers(false);
        // Alt held on its own stands in for Fn.
        m_state.setFunctionKeyDown(QGuiApplication::queryKeyboardModifiers() == Qt::AltModifier);
    } else if (event->type() == QEvent::WindowDeactivate) {
        clearModifierState();
    }
    return QWidget::event(event);
}

void RootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_overlays->setGeometry(rect());
}

void RootView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DOSTheme::background());
}
