// The pane that shows the viewer or the editor: its title bar, the column ruler while editing,
// and the document: the live editor's text, a parked editor's text read-only, the viewer's body
// for the pane's face, or, with nothing to show, the reason or a hint of what Enter and E would
// do. It keeps no document state of its own: everything comes from the state's live fields or
// the pane's saved face; it gives the keyboard to the live editor's text when the state asks.
// Framed in the pane chrome.
#pragma once

#include "Models/PaneMode.h"
#include "Views/Viewer/LatestJob.h"

#include <QWidget>
#include <memory>

class AppState;
class EditorColumnRuler;
class EditorPaneHeader;
class EditorTextView;
class ViewerBody;
class ViewerPaneScroller;
class ViewerPlainTextView;

class EditorPaneView : public QWidget {
    Q_OBJECT
public:
    EditorPaneView(AppState &state, PaneSide side, QWidget *parent = nullptr);
    ~EditorPaneView() override;

    PaneSide side() const { return m_side; }
    EditorPaneHeader *header() const { return m_header; }
    EditorColumnRuler *ruler() const { return m_ruler; }
    ViewerBody *body() const { return m_body; }
    EditorTextView *editorText() const { return m_editorText; }
    ViewerPlainTextView *parkedEditorText() const { return m_parkedText; }
    // The message shown instead of a file; empty while the body shows one.
    QString placeholderMessage() const;
    bool isEditing() const;
    // The entry under the focused file pane's cursor is a local text file the editor could open
    // (found out on a worker; false until known).
    bool canOfferEditForFocusedSelection() const { return m_canOfferEdit; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    enum class Document { liveEditor, parkedEditor, viewer, placeholder };
    void sync();
    void showDocument(Document document);
    void followFocusedEntry();
    void focusPane();
    // Gives the keyboard to the live editor's text, a few event-loop turns long until it is in
    // its window; with atStart the caret goes to the start of the text.
    void focusEditorText(bool atStart, int attempt = 0);

    AppState &m_state;
    PaneSide m_side;
    EditorPaneHeader *m_header;
    EditorColumnRuler *m_ruler;
    ViewerBody *m_body;
    EditorTextView *m_editorText;
    ViewerPlainTextView *m_parkedText;
    class Placeholder;
    Placeholder *m_placeholder;
    QString m_offerPath;
    bool m_canOfferEdit = false;
    int m_seenFocusNonce = 0;
    LatestJob<bool> m_editOffer{this};
    // What the viewer's scroll keys move while this pane hosts the viewer.
    std::unique_ptr<ViewerPaneScroller> m_scroller;
};
