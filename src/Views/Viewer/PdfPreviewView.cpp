#include "Views/Viewer/PdfPreviewView.h"

#include "Services/Preview/RegularFile.h"
#include "Services/Preview/ViewerScrollMath.h"
#include "Theme/ColorTheme.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

namespace {
// A file larger than this is not read into memory to be shown.
constexpr qint64 maxBytes = qint64(512) << 20;
constexpr int pageMargin = 4;

ViewerScrollMath::Extent verticalExtent(QAbstractScrollArea *area)
{
    const QScrollBar *bar = area->verticalScrollBar();
    const double clip = area->viewport()->height();
    return {double(bar->value()), clip, bar->maximum() + clip};
}
} // namespace

FittedPDFView::FittedPDFView(QWidget *parent)
    : QPdfView(parent), m_document(new QPdfDocument(this))
{
    setPageMode(PageMode::MultiPage);
    setZoomMode(ZoomMode::Custom);
    setDocumentMargins(QMargins(pageMargin, pageMargin, pageMargin, pageMargin));
    setFrameShape(QFrame::NoFrame);
    // The keys reach the viewer through the window's key routing, never through this view.
    setFocusPolicy(Qt::NoFocus);
    applyTheme();
}

FittedPDFView::~FittedPDFView()
{
    // The document reads from the buffer until it is closed.
    setDocument(nullptr);
    m_document->close();
}

void FittedPDFView::applyTheme()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Dark, DOSTheme::background());
    if (pal != palette())
        setPalette(pal);
}

void FittedPDFView::showFile(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    m_read.request(path, [path] { return RegularFile::whole(path, maxBytes).value_or(QByteArray()); }, [this](const QByteArray &bytes) { install(bytes); });
}

void FittedPDFView::install(const QByteArray &bytes)
{
    setDocument(nullptr);
    m_document->close();
    m_buffer = std::make_unique<QBuffer>();
    m_buffer->setData(bytes);
    m_buffer->open(QIODevice::ReadOnly);
    m_fittedWidth = 0;
    m_needsTop = true;
    if (!bytes.isEmpty())
        m_document->load(m_buffer.get());
    setDocument(m_document);
    fitWidthIfNeeded();
    viewport()->update();
}

bool FittedPDFView::hasDocument() const
{
    return document() && document()->status() == QPdfDocument::Status::Ready && document()->pageCount() > 0;
}

double FittedPDFView::fitFactor(double viewWidth, double pagePointWidth) const
{
    // At a factor of 1 a point is drawn as logicalDpi / 72 pixels.
    const double pixelsPerPoint = logicalDpiX() / 72.0;
    return std::max((viewWidth - 2 * pageMargin) / (pagePointWidth * pixelsPerPoint), 0.01);
}

void FittedPDFView::fitWidthIfNeeded()
{
    if (!hasDocument())
        return;
    const double w = viewport()->width();
    if (w <= 40 || viewport()->height() <= 40)
        return;
    const double pageWidth = document()->pagePointSize(0).width();
    if (pageWidth <= 1)
        return;
    if (std::abs(w - m_fittedWidth) > 0.5) {
        const double factor = fitFactor(w, pageWidth);
        m_fittedWidth = w;
        if (std::abs(zoomFactor() - factor) > 0.0005)
            setZoomFactor(factor);
    } else if (!m_needsTop) {
        return;
    }
    if (m_needsTop && PDFPreviewScroll::scrollToDocumentStart(this)) {
        m_needsTop = false;
        // Once more after the layout the new scale causes has settled.
        QTimer::singleShot(0, this, [self = QPointer<FittedPDFView>(this)] {
            if (self)
                PDFPreviewScroll::scrollToDocumentStart(self);
        });
    }
}

void FittedPDFView::resizeEvent(QResizeEvent *event)
{
    QPdfView::resizeEvent(event);
    fitWidthIfNeeded();
}

void FittedPDFView::paintEvent(QPaintEvent *event)
{
    fitWidthIfNeeded();
    QPdfView::paintEvent(event);
}

namespace PDFPreviewScroll {

FittedPDFView *firstPDF(QWidget *root)
{
    if (!root)
        return nullptr;
    if (auto *pdf = qobject_cast<FittedPDFView *>(root))
        return pdf;
    return root->findChild<FittedPDFView *>();
}

bool scroll(QWidget *root, int direction, bool byPage)
{
    FittedPDFView *pdf = firstPDF(root);
    if (direction == 0 || !pdf || !pdf->hasDocument())
        return false;
    pdf->verticalScrollBar()->setValue(
        int(std::lround(ViewerScrollMath::pdfTarget(verticalExtent(pdf), direction, byPage))));
    return true;
}

bool scrollToDocumentStart(FittedPDFView *pdf)
{
    if (!pdf || !pdf->hasDocument())
        return false;
    QScrollBar *vertical = pdf->verticalScrollBar();
    QScrollBar *horizontal = pdf->horizontalScrollBar();
    const QMargins margins = pdf->documentMargins();
    vertical->setValue(std::min(margins.top(), vertical->maximum()));
    // A page wider than the view starts at the document's left margin.
    horizontal->setValue(horizontal->maximum() > 0 ? std::min(margins.left(), horizontal->maximum()) : 0);
    return true;
}

bool scrollToDocumentEnd(FittedPDFView *pdf)
{
    if (!pdf || !pdf->hasDocument())
        return false;
    QScrollBar *vertical = pdf->verticalScrollBar();
    const int lastPageBottom = vertical->maximum() + pdf->viewport()->height() - pdf->documentMargins().bottom();
    vertical->setValue(std::clamp(lastPageBottom - pdf->viewport()->height(), 0, vertical->maximum()));
    return true;
}

} // namespace PDFPreviewScroll
