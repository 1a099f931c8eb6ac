// What the viewer's scroll keys move in a pane that shows the viewer. The pane's view provides it:
// it knows whether it shows text, a PDF or a picture, and moves the text, else the PDF, else
// nothing. The keys never reach for a view of another pane.
#pragma once

class ViewerScrollSurface {
public:
    virtual void scrollByLine(int direction) = 0;
    virtual void scrollByPage(int direction) = 0;
    virtual void scrollToEdge(bool start) = 0;

protected:
    ~ViewerScrollSurface() = default;
};
