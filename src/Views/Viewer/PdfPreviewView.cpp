#include "Views/Viewer/PdfPreviewView.h"

#include "Services/Preview/RegularFile.h"
#include "Services/Preview/ViewerScrollMath.h"
#include "Theme/ColorTheme.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace {
// A file larger than this is not read into memory to be shown.
constexpr qint64 maxBytes = qint64(512) << 20;

ViewerScrollMath::Extent verticalExtent(QAbstractScrollArea *area)
{
    const QScrollBar *bar = area->verticalScrollBar();
    const double clip = area->viewport()->height();
    return {double(bar->value()), clip, bar->maximum() + clip};
}
} // namespace

FittedPDFView::FittedPDFView(const MediaModule::Api &media, QWidget *parent)
    : QWidget(parent), m_view(media.createPdfView(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_view->widget());
    m_view->setInViewCallback([this] { emit inView(); });
    applyTheme();
}

void FittedPDFView::applyTheme()
{
    m_view->setBackground(DOSTheme::background());
}

void FittedPDFView::showFile(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    m_read.request(path, [path] { return RegularFile::whole(path, maxBytes).value_or(QByteArray()); },
                   [this](const QByteArray &bytes) { m_view->show(bytes); });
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
    QAbstractScrollArea *area = pdf->scrollArea();
    area->verticalScrollBar()->setValue(
        int(std::lround(ViewerScrollMath::pdfTarget(verticalExtent(area), direction, byPage))));
    return true;
}

bool apply(FittedPDFView *pdf, const Move &move)
{
    switch (move.kind) {
    case Move::Kind::line: return scroll(pdf, move.direction, false);
    case Move::Kind::page: return scroll(pdf, move.direction, true);
    case Move::Kind::start: return scrollToDocumentStart(pdf);
    case Move::Kind::end: return scrollToDocumentEnd(pdf);
    }
    return false;
}

bool scrollToDocumentStart(FittedPDFView *pdf)
{
    return pdf && pdf->pages().scrollToDocumentStart();
}

bool scrollToDocumentEnd(FittedPDFView *pdf)
{
    return pdf && pdf->pages().scrollToDocumentEnd();
}

} // namespace PDFPreviewScroll
