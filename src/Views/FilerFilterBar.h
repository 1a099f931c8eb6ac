// The quick filter's bar at the bottom of a file pane: "Filter:", the text field that edits
// the state's filter text while the filter runs, and the "Esc" hint.
#pragma once

#include "Models/PaneMode.h"

#include <QWidget>

class AppState;
class DosLabel;
class QLineEdit;

class FilerFilterBar : public QWidget {
    Q_OBJECT
public:
    FilerFilterBar(AppState &state, PaneSide side, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    // Shows the bar while the filter runs in this pane, and follows the filter text.
    void syncFromState();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyEdit(const QString &text);
    void applyFieldColours();

    AppState &m_state;
    PaneSide m_side;
    QLineEdit *m_field;
    DosLabel *m_label;
    DosLabel *m_hint;
};
