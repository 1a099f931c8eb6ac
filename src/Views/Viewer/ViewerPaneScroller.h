// The scroll keys' target in one viewer pane: its text when it shows text, else its PDF, else
// nothing (a picture, an icon or a movie does not scroll; the keys are still used up).
#pragma once

#include "Features/Viewer/ViewerScrollSurface.h"

class QPlainTextEdit;
class ViewerBody;

class ViewerPaneScroller final : public ViewerScrollSurface {
public:
    explicit ViewerPaneScroller(ViewerBody *body) : m_body(body) {}

    void scrollByLine(int direction) override;
    void scrollByPage(int direction) override;
    void scrollToEdge(bool start) override;

private:
    QPlainTextEdit *text() const;

    ViewerBody *m_body;
};
