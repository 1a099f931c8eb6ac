// A PDF in the viewer: the pages one under the other on white, scaled once so that a page and
// a margin of 4 on each side fill the pane's width, started at the top of the first page. The
// scale is set again only when the pane's width changes by more than half a pixel, so a zoom
// holds until the pane is resized. The file is read on a worker, never on the main thread; the
// pages are drawn by the media module's view, which this one holds.
// PDFPreviewScroll moves it by line, by page and to either end without animation; it tells when
// a document is fitted and shown from its top, before which a move would be undone.
#pragma once

#include "Services/Preview/MediaModule.h"
#include "Views/Viewer/LatestJob.h"

#include <QByteArray>
#include <QWidget>

class FittedPDFView : public QWidget {
    Q_OBJECT
public:
    FittedPDFView(const MediaModule::Api &media, QWidget *parent = nullptr);

    // A new path loads a new document, fitted afresh and shown from its top.
    void showFile(const QString &path);
    const QString &path() const { return m_path; }
    bool hasDocument() const { return m_view->hasDocument(); }
    // Fitted and shown from its top: a move now stays where it is put.
    bool isInView() const { return m_view->isInView(); }
    // The width the scale was last set for; 0 until a fit.
    double fittedWidth() const { return m_view->fittedWidth(); }
    double zoomFactor() const { return m_view->zoomFactor(); }
    // The view that scrolls the pages.
    QAbstractScrollArea *scrollArea() const { return m_view->widget(); }
    MediaModule::PdfView &pages() const { return *m_view; }
    void applyTheme();

signals:
    // The document came into the view (isInView).
    void inView();

private:
    QString m_path;
    MediaModule::PdfView *m_view;
    LatestJob<QByteArray> m_read{this};
};

namespace PDFPreviewScroll {
// A scroll key's move: by a line or a page in `direction`, or to the document's start or end.
struct Move {
    enum class Kind { line, page, start, end };
    Kind kind = Kind::line;
    int direction = 0;
};
// Makes the move in the PDF view; false when it has no document to move.
bool apply(FittedPDFView *pdf, const Move &move);
// The first PDF view in a view's subtree, the view itself included.
FittedPDFView *firstPDF(QWidget *root);
// By 28 pixels a line or nine tenths of the view a page; false when there is no PDF to move.
bool scroll(QWidget *root, int direction, bool byPage);
// The top of the first page at the top of the view, at the page's left edge.
bool scrollToDocumentStart(FittedPDFView *pdf);
// The bottom of the last page at the bottom of the view; the horizontal offset stays.
bool scrollToDocumentEnd(FittedPDFView *pdf);
} // namespace PDFPreviewScroll
