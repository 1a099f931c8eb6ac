/*
 * Sends the scroll keys to what the pane's body shows. For text, ViewerScrollMath works out a
 * target in lines and the scroll bar is set to it; otherwise the move goes to movePdf, which
 * ignores it unless the file is a PDF. A hidden body gets neither.
 */
#include "Views/Viewer/ViewerPaneScroller.h"

#include "Services/Preview/ViewerScrollMath.h"
#include "Views/Viewer/ViewerBody.h"
#include "Views/Viewer/ViewerPlainTextView.h"
#include "Views/Viewer/ViewerTextLayout.h"

#include <QScrollBar>
#include <cmath>

namespace {
// The text scrolls by whole lines: its scroll bar counts lines, a page is the lines in view.
ViewerScrollMath::Extent lineExtent(const QPlainTextEdit *text)
{
    const QScrollBar *bar = text->verticalScrollBar();
    // The bar's maximum is the last top position, so a page is added for the whole length: maximum
    // 80 and page 20 give 100.
    return {double(bar->value()), double(bar->pageStep()), double(bar->maximum() + bar->pageStep())};
}

void moveText(QPlainTextEdit *text, std::optional<double> target)
{
    // Without a target the bar stays put; setValue itself keeps the value within the bar's range.
    if (target)
        text->verticalScrollBar()->setValue(int(std::lround(*target)));
}
} // namespace

QPlainTextEdit *ViewerPaneScroller::text() const
{
    // Null means either hidden or not text, so the callers test isHidden again before trying the
    // PDF.
    if (m_body->isHidden() || !m_body->textLayout())
        return nullptr;
    return m_body->textLayout()->textView();
}

void ViewerPaneScroller::scrollByLine(int direction)
{
    if (QPlainTextEdit *view = text())
        moveText(view, ViewerScrollMath::lineTarget(lineExtent(view), 1, direction));
    else if (!m_body->isHidden())
        m_body->movePdf({PDFPreviewScroll::Move::Kind::line, direction});
}

void ViewerPaneScroller::scrollByPage(int direction)
{
    if (QPlainTextEdit *view = text())
        moveText(view, ViewerScrollMath::pageTarget(lineExtent(view), 1, direction));
    else if (!m_body->isHidden())
        m_body->movePdf({PDFPreviewScroll::Move::Kind::page, direction});
}

void ViewerPaneScroller::scrollToEdge(bool start)
{
    if (QPlainTextEdit *view = text())
        moveText(view, ViewerScrollMath::edgeTarget(lineExtent(view), start));
    else if (!m_body->isHidden())
        m_body->movePdf({start ? PDFPreviewScroll::Move::Kind::start : PDFPreviewScroll::Move::Kind::end, 0});
}
