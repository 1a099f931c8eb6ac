// The pane that shows the viewer or the editor: its title bar, the column ruler while editing,
// and the document: the viewer's body for the pane's face, or, with nothing to show, the reason
// or a hint of what Enter and E would do. It keeps no document state of its own: everything
// comes from the state's live fields or the pane's saved face. Framed in the pane chrome.
#pragma once

#include "Models/PaneMode.h"
#include "Views/Viewer/LatestJob.h"

#include <QWidget>
#include <memory>

class AppState;
class EditorColumnRuler;
class EditorPaneHeader;
class ViewerBody;
class ViewerPaneScroller;

class EditorPaneView : public QWidget {
    Q_OBJECT
public:
    EditorPaneView(AppState &state, PaneSide side, QWidget *parent = nullptr);
    ~EditorPaneView() override;

    PaneSide side() const { return m_side; }
    EditorPaneHeader *header() const { return m_header; }
    EditorColumnRuler *ruler() const { return m_ruler; }
    ViewerBody *body() const { return m_body; }
    // The message shown instead of a file; empty while the body shows one.
    QString placeholderMessage() const;
    bool isEditing() const;
    // The entry under the focused file pane's cursor is a local text file the editor could open
    // (found out on a worker; false until known).
    bool canOfferEditForFocusedSelection() const { return m_canOfferEdit; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();
    void followFocusedEntry();
    void focusPane();

    AppState &m_state;
    PaneSide m_side;
    EditorPaneHeader *m_header;
    EditorColumnRuler *m_ruler;
    ViewerBody *m_body;
    class Placeholder;
    Placeholder *m_placeholder;
    QString m_offerPath;
    bool m_canOfferEdit = false;
    LatestJob<bool> m_editOffer{this};
    // What the viewer's scroll keys move while this pane hosts the viewer.
    std::unique_ptr<ViewerPaneScroller> m_scroller;
};
