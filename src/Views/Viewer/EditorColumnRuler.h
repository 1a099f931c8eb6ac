// The strip above the editor's text that counts character columns: "-" for each, "+" at every
// fifth, the tens digit at every tenth, as many as fit the pane (at least 40).
#pragma once

#include <QWidget>

class AppState;

class EditorColumnRuler : public QWidget {
    Q_OBJECT
public:
    explicit EditorColumnRuler(AppState &state, QWidget *parent = nullptr);

    static QString rulerString(int columns);
    // The width of one character of the fixed-pitch font at that size (0.6 × the size when the
    // font reports none).
    static double monoWidth(double fontSize);
    int columns() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppState &m_state;
};
