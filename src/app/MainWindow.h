// The one window of the program: the root view in the theme background, with the size rules
// of the first frame.
#pragma once

#include <QMainWindow>

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 840;
    static constexpr int minimumHeight = 560;
    static constexpr int firstWidth = 1100;
    static constexpr int firstHeight = 680;

    explicit MainWindow(QWidget *parent = nullptr);

    // Gives the window its minimum size and, when it is smaller, the first frame centred on
    // the available screen area.
    void applySizeRules();
    // The first frame for a window of the given size on a screen area; unchanged when large enough.
    static QRect firstFrame(const QRect &current, const QRect &available);

    void applyThemeBackground();
};
