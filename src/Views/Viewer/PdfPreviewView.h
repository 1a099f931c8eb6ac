// A PDF in the viewer: the pages one under the other on white, scaled once so that a page and
// a margin of 4 on each side fill the pane's width, started at the top of the first page. The
// scale is set again only when the pane's width changes by more than half a pixel, so a zoom
// holds until the pane is resized. The file is read on a worker, never on the main thread.
// PDFPreviewScroll moves it by line, by page and to either end without animation.
#pragma once

#include "Views/Viewer/LatestJob.h"

#include <QByteArray>
#include <QPdfView>
#include <memory>

class QBuffer;
class QPdfDocument;

class FittedPDFView : public QPdfView {
    Q_OBJECT
public:
    explicit FittedPDFView(QWidget *parent = nullptr);
    ~FittedPDFView() override;

    // A new path loads a new document, fitted afresh and shown from its top.
    void showFile(const QString &path);
    const QString &path() const { return m_path; }
    bool hasDocument() const;
    // The width the scale was last set for; 0 until a fit.
    double fittedWidth() const { return m_fittedWidth; }
    bool needsTop() const { return m_needsTop; }
    void fitWidthIfNeeded();
    // The scale that fits a page of this width in points into a view of this width in pixels.
    double fitFactor(double viewWidth, double pagePointWidth) const;
    void applyTheme();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void install(const QByteArray &bytes);

    QString m_path;
    QPdfDocument *m_document;
    std::unique_ptr<QBuffer> m_buffer;
    double m_fittedWidth = 0;
    bool m_needsTop = true;
    LatestJob<QByteArray> m_read{this};
};

namespace PDFPreviewScroll {
// The first PDF view in a view's subtree, the view itself included.
FittedPDFView *firstPDF(QWidget *root);
// By 28 pixels a line or nine tenths of the view a page; false when there is no PDF to move.
bool scroll(QWidget *root, int direction, bool byPage);
// The top of the first page at the top of the view, at the page's left edge.
bool scrollToDocumentStart(FittedPDFView *pdf);
// The bottom of the last page at the bottom of the view; the horizontal offset stays.
bool scrollToDocumentEnd(FittedPDFView *pdf);
} // namespace PDFPreviewScroll
