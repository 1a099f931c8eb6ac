#include "app/MainWindow.h"

#include "Theme/ColorTheme.h"
#include "Views/RootView.h"

#include <QGuiApplication>
#include <QScreen>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quorin"));
    setCentralWidget(new RootView(this));
    applyThemeBackground();
    applySizeRules();
}

QRect MainWindow::firstFrame(const QRect &current, const QRect &available)
{
    if (current.width() >= minimumWidth && current.height() >= minimumHeight)
        return current;
    QRect frame(0, 0, firstWidth, firstHeight);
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
}
