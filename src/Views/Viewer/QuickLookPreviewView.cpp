/*
 * Shows a file as a rendered picture, with the icon widget covering the pane until one arrives and
 * again when none could be made. Setting new facts drops the old picture and requests a render;
 * its callback stores the result and repaints. Painting fits the image into the pane and puts the
 * note, if any, over the lower edge.
 */
#include "Views/Viewer/QuickLookPreviewView.h"

#include "Services/Preview/PreviewPicture.h"
#include "Theme/ColorTheme.h"
#include "Views/Viewer/FixedFileIconView.h"
#include "Views/Viewer/StillImagePreviewView.h"

#include <QPainter>

namespace {
// No pane is larger; a larger picture would only cost memory.
constexpr int pictureLimit = 2048;
// Room around the note drawn over a picture.
constexpr int noteMargin = 8;
} // namespace

QuickLookPreviewView::QuickLookPreviewView(QWidget *parent)
    : QWidget(parent), m_icon(new FixedFileIconView(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_icon->setShowsDetails(true);
}

void QuickLookPreviewView::setFacts(const PreviewFacts &facts)
{
    m_icon->setFacts(facts);
    // Fresh facts for the same path reach the icon only; the picture, the note and a render under
    // way stay as they are.
    if (facts.path == m_path)
        return;
    m_path = facts.path;
    setNote({});
    // Emptied now rather than in the callback, so that hasPicture() does not answer for the former
    // file meanwhile.
    m_picture = QImage();
    m_scaled = QPixmap();
    m_icon->show();
    const QString path = m_path;
    m_render.request(path, [path] { return PreviewPicture::render(path, pictureLimit); },
                     [this](const QImage &picture) {
                         m_picture = picture;
                         m_scaled = QPixmap();
                         m_icon->setVisible(m_picture.isNull());
                         update();
                         emit pictureSettled();
                     });
}

void QuickLookPreviewView::setNote(const QString &note)
{
    if (note == m_note)
        return;
    m_note = note;
    m_icon->setReason(note.isEmpty() ? std::nullopt : std::optional<QString>(note));
    update();
}

QRectF QuickLookPreviewView::pictureFrame() const
{
    return m_picture.isNull() ? QRectF() : FitImagePreviewView::frame(m_picture.size(), size());
}

void QuickLookPreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_icon->setGeometry(rect());
}

void QuickLookPreviewView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DOSTheme::background());
    if (m_picture.isNull())
        return;
    FitImagePreviewView::drawScaled(p, m_picture, pictureFrame(), m_scaled);
    if (m_note.isEmpty())
        return;
    // The text wraps inside the pane less 8 on each side, and its measured box grows by 4 each
    // way: a 100 by 20 text gets a 108 by 28 backing.
    const QRect room = rect().adjusted(noteMargin, noteMargin, -noteMargin, -noteMargin);
    const int flags = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap;
    const QRect text = p.fontMetrics().boundingRect(room, flags, m_note);
    p.fillRect(text.adjusted(-noteMargin / 2, -noteMargin / 2, noteMargin / 2, noteMargin / 2), DOSTheme::background());
    p.setPen(DOSTheme::foreground());
    p.drawText(room, flags, m_note);
}
