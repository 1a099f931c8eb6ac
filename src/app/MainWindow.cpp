/*
 * Builds the program's window around the state: the quit handler, the root view, the menu bar, the
 * title, the colours and the size. Afterwards two signals of the state keep it current, one
 * repainting the background and menu bar, the other setting the title again. Closing passes
 * through the quit gate.
 */
#include "app/MainWindow.h"

#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosMenuStyle.h"
#include "Views/RootView.h"
#include "app/AppMenus.h"
#include "app/AppTerminationGate.h"

#include <QCloseEvent>
#include <QProxyStyle>
#include <QApplication>
#include <QMenuBar>
#include <QScreen>

namespace {
// Alt held on its own stands in for Fn and shows the F-key legend; releasing it must not move
// the keyboard into the menu bar.
class NoAltMenuNavigation : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *data) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};
} // namespace

MainWindow::MainWindow(AppState &state, QWidget *parent)
    : QMainWindow(parent), m_state(state)
{
    AppTerminationGate::setHandler(AppTerminationGate::handlerFor(state));
    m_root = new RootView(state, this);
    setCentralWidget(m_root);
    // The style is made from the application style's name, not its pointer, because a QProxyStyle
    // takes ownership of a style object passed to it.
    auto *noAlt = new NoAltMenuNavigation(QApplication::style()->name());
    // QWidget::setStyle does not take ownership, so the menu bar becomes the parent and deletes
    // the style.
    noAlt->setParent(menuBar());
    menuBar()->setStyle(noAlt);
    m_menus = new AppMenus(state, menuBar(), this);
    setWindowTitle(state.localized(QStringLiteral("Quorin")));
    applyThemeBackground();
    applySizeRules();
    connect(&state, &AppState::colorThemeChromeRequested, this, &MainWindow::applyThemeBackground);
    connect(&state, &AppState::rootRebuildRequested, this,
            [this] { setWindowTitle(m_state.localized(QStringLiteral("Quorin"))); });
}

QRect MainWindow::firstFrame(const QRect &current, const QRect &available)
{
    // Both sides must reach the minimum. A window of 1600 by 500 is too low, so it gets the full
    // 1100 by 680 and becomes narrower too.
    if (current.width() >= minimumWidth && current.height() >= minimumHeight)
        return current;
    QRect frame(0, 0, firstWidth, firstHeight);
    // On an area of 1920 by 1080 at the origin the frame's top left lands at 410, 200. Without a
    // valid area the window keeps its old corner.
    if (available.isValid())
        frame.moveCenter(available.center());
    else
        frame.moveTopLeft(current.topLeft());
    return frame;
}

void MainWindow::applySizeRules()
{
    // Judged before the minimum applies: setting it grows a small window to exactly the minimum.
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect frame = firstFrame(geometry(), available);
    setMinimumSize(minimumWidth, minimumHeight);
    if (frame != geometry())
        setGeometry(frame);
}

void MainWindow::applyThemeBackground()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, DOSTheme::background());
    setPalette(pal);
    setAutoFillBackground(true);
    // The menu bar has its own style sheet, so the palette alone would not carry a theme change to
    // it.
    menuBar()->setStyleSheet(DosMenuStyle::styleSheet());
    update();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (AppTerminationGate::applicationShouldTerminate() == AppTerminationGate::Reply::terminateCancel) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
