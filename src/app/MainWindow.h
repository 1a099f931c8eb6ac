// The one window of the program: the root view on the theme background, the menu bar, the
// size rules of the first frame, and the quit gate on closing.
#pragma once

#include <QMainWindow>

class AppMenus;
class AppState;
class RootView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 840;
    static constexpr int minimumHeight = 560;
    static constexpr int firstWidth = 1100;
    static constexpr int firstHeight = 680;

    explicit MainWindow(AppState &state, QWidget *parent = nullptr);

    RootView *rootView() const { return m_root; }
    AppMenus *menus() const { return m_menus; }

    // Gives the window its minimum size and, when it is smaller, the first frame centred on
    // the available screen area.
    void applySizeRules();
    // The first frame for a window of the given size on a screen area; unchanged when large enough.
    static QRect firstFrame(const QRect &current, const QRect &available);

    void applyThemeBackground();

protected:
    // Closing the window quits the program, so it asks the quit gate first.
    void closeEvent(QCloseEvent *event) override;

private:
    AppState &m_state;
    RootView *m_root;
    AppMenus *m_menus;
};
