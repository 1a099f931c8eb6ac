// The search pane: its title bar, the form, a rule, the list of hits and a footer with a hint
// and the state of the search, framed in the pane chrome. It owns no search state: it draws the
// file search of the state and calls its operations. A click the parts leave focuses the pane.
#pragma once

#include "Models/PaneMode.h"

#include <QWidget>

class AppState;
class FileSearchForm;
class FileSearchHeader;
class FileSearchResultList;

class FileSearchPaneView : public QWidget {
    Q_OBJECT
public:
    FileSearchPaneView(AppState &state, PaneSide side, QWidget *parent = nullptr);

    PaneSide side() const { return m_side; }
    FileSearchHeader *header() const { return m_header; }
    FileSearchForm *form() const { return m_form; }
    FileSearchResultList *list() const { return m_list; }
    QWidget *footer() const { return m_footer; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    AppState &m_state;
    PaneSide m_side;
    FileSearchHeader *m_header;
    FileSearchForm *m_form;
    FileSearchResultList *m_list;
    QWidget *m_footer;
};
