// What a pane shows in folder tree mode: the title bar, the folder tree beside the cursor
// folder's files, and the quick filter's bar while it runs here; framed in the pane chrome.
// Everything is drawn from the state; clicks become the tree's operations.
#pragma once

#include "Models/PaneMode.h"

#include <QString>
#include <QWidget>

class AppState;
class FilerFilterBar;
class FilerPaneHeader;
class TreeColumnView;
class TreeSession;
struct TreeRow;

class TreePaneView : public QWidget {
    Q_OBJECT
public:
    TreePaneView(AppState &state, PaneSide side, QWidget *parent = nullptr);

    FilerPaneHeader *header() const { return m_header; }
    TreeColumnView *treeColumn() const { return m_tree; }
    TreeColumnView *fileColumn() const { return m_files; }
    FilerFilterBar *filterBar() const { return m_filterBar; }
    // Shown instead of the columns while the pane has no tree.
    bool showsNoTree() const;

    // The text and colour of a tree row as drawn (without the cursor bar).
    static QString rowText(const TreeRow &row, bool localized, bool showAllExtensions);
    static QColor rowColor(const TreeRow &row, bool localized, bool showAllExtensions);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void syncFromState();
    void focusPane();
    bool isFocused() const;
    TreeSession *session() const;
    // The shown row of the cursor folder; the cursor row index when none shows.
    int treeCursorTarget() const;

    AppState &m_state;
    PaneSide m_side;
    FilerPaneHeader *m_header;
    QWidget *m_body;
    TreeColumnView *m_tree;
    TreeColumnView *m_files;
    FilerFilterBar *m_filterBar;
    // What the columns were last scrolled for.
    const TreeSession *m_seenSession = nullptr;
    QString m_seenCursorFolder;
    int m_seenRowIndex = -2;
    int m_seenFileSelection = -2;
    QString m_seenQuery;
};
