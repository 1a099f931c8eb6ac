// The module's PDF view: scaled once so that a page and a margin on each side fill the view's
// width, started at the top of the first page. The scale is set again only when the width
// changes by more than half a pixel, so a zoom holds until the view is resized.
#include "Media/MediaViews.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <cmath>
#include <memory>

namespace {

constexpr int pageMargin = 4;

class PdfPageView final : public QPdfView, public MediaModule::PdfView {
public:
    explicit PdfPageView(QWidget *parent) : QPdfView(parent), m_document(new QPdfDocument(this))
    {
        setPageMode(PageMode::MultiPage);
        setZoomMode(ZoomMode::Custom);
        setDocumentMargins(QMargins(pageMargin, pageMargin, pageMargin, pageMargin));
        setFrameShape(QFrame::NoFrame);
        // The keys reach the viewer through the window's key routing, never through this view.
        setFocusPolicy(Qt::NoFocus);
    }

    ~PdfPageView() override
    {
        // The document reads from the buffer until it is closed.
        setDocument(nullptr);
        m_document->close();
    }

    QAbstractScrollArea *widget() override { return this; }
    double fittedWidth() const override { return m_fittedWidth; }
    double zoomFactor() const override { return QPdfView::zoomFactor(); }

    void show(const QByteArray &bytes) override
    {
        setDocument(nullptr);
        m_document->close();
        m_buffer = std::make_unique<QBuffer>();
        m_buffer->setData(bytes);
        m_buffer->open(QIODevice::ReadOnly);
        m_fittedWidth = 0;
        m_needsTop = true;
        m_inView = false;
        ++m_generation;
        if (!bytes.isEmpty())
            m_document->load(m_buffer.get());
        setDocument(m_document);
        fitWidthIfNeeded();
        viewport()->update();
    }

    bool hasDocument() const override
    {
        return document() && document()->status() == QPdfDocument::Status::Ready && document()->pageCount() > 0;
    }

    void setBackground(const QColor &color) override
    {
        QPalette pal = palette();
        pal.setColor(QPalette::Dark, color);
        if (pal != palette())
            setPalette(pal);
    }

    bool scrollToDocumentStart() override
    {
        if (!hasDocument())
            return false;
        QScrollBar *vertical = verticalScrollBar();
        QScrollBar *horizontal = horizontalScrollBar();
        const QMargins margins = documentMargins();
        vertical->setValue(std::min(margins.top(), vertical->maximum()));
        // A page wider than the view starts at the document's left margin.
        horizontal->setValue(horizontal->maximum() > 0 ? std::min(margins.left(), horizontal->maximum()) : 0);
        return true;
    }

    bool isInView() const override { return m_inView && hasDocument(); }
    void setInViewCallback(std::function<void()> inView) override { m_inViewCallback = std::move(inView); }

    bool scrollToDocumentEnd() override
    {
        if (!hasDocument())
            return false;
        QScrollBar *vertical = verticalScrollBar();
        const int lastPageBottom = vertical->maximum() + viewport()->height() - documentMargins().bottom();
        vertical->setValue(std::clamp(lastPageBottom - viewport()->height(), 0, vertical->maximum()));
        return true;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPdfView::resizeEvent(event);
        fitWidthIfNeeded();
    }

    void paintEvent(QPaintEvent *event) override
    {
        fitWidthIfNeeded();
        QPdfView::paintEvent(event);
    }

private:
    // The scale that fits a page of this width in points into a view of this width in pixels.
    double fitFactor(double viewWidth, double pagePointWidth) const
    {
        // At a factor of 1 a point is drawn as logicalDpi / 72 pixels.
        const double pixelsPerPoint = logicalDpiX() / 72.0;
        return std::max((viewWidth - 2 * pageMargin) / (pagePointWidth * pixelsPerPoint), 0.01);
    }

    void fitWidthIfNeeded()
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
            if (std::abs(QPdfView::zoomFactor() - factor) > 0.0005)
                setZoomFactor(factor);
        } else if (!m_needsTop) {
            return;
        }
        if (m_needsTop && scrollToDocumentStart()) {
            m_needsTop = false;
            // Once more after the layout the new scale causes has settled.
            QTimer::singleShot(0, this, [self = QPointer<PdfPageView>(this), generation = m_generation] {
                // A newer document may have come meanwhile: it gets its own turn.
                if (!self || self->m_generation != generation)
                    return;
                self->scrollToDocumentStart();
                self->m_inView = true;
                if (self->m_inViewCallback)
                    self->m_inViewCallback();
            });
        }
    }

    QPdfDocument *m_document;
    std::unique_ptr<QBuffer> m_buffer;
    double m_fittedWidth = 0;
    bool m_needsTop = true;
    // Fitted and put at its top: moves from now on are the user's and stay.
    bool m_inView = false;
    quint64 m_generation = 0; // of the document shown, counted by show()
    std::function<void()> m_inViewCallback;
};

} // namespace

namespace MediaViews {

MediaModule::PdfView *createPdfView(QWidget *parent)
{
    return new PdfPageView(parent);
}

QImage renderFirstPdfPage(const QByteArray &bytes, int longestSide)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return {};
    const QSizeF points = document.pagePointSize(0);
    if (points.width() < 1 || points.height() < 1)
        return {};
    QSize size = points.toSize().expandedTo(QSize(1, 1)) * 4;
    if (std::max(size.width(), size.height()) > longestSide)
        size = size.scaled(longestSide, longestSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QImage page = document.render(0, size);
    if (page.isNull())
        return {};
    // Pages are drawn on white, whatever the page leaves transparent.
    QImage onWhite(page.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter(&onWhite).drawImage(0, 0, page);
    return onWhite;
}

} // namespace MediaViews
