/*
 * Paints one line of text in two groups, both worked out from the state at each use instead of
 * being stored. The right item is placed first, and the left group gets what remains, with its
 * last text shortened to fit. Clicks and tooltips ask the same rightItem() and rightRect() as the
 * painting does, so the area that reacts is the area drawn. State changes renew both the size and
 * the picture.
 */
#include "Views/StatusBarView.h"

#include "Features/Editor/Editor.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "State/SelectionStatus.h"
#include "Theme/ColorTheme.h"
#include "Theme/ModalPalette.h"
#include "Views/ModalBox.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

namespace {
constexpr int padX = 10;
constexpr int padY = 4;
constexpr int gap = 12;
} // namespace

StatusBarView::StatusBarView(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&m_state, &AppState::anyChanged, this, [this] {
        updateGeometry();
        update();
    });
}

QSize StatusBarView::sizeHint() const
{
    // The height follows the font, which is why each state change also calls updateGeometry().
    return {400, ModalBox::lineHeight(DOSTheme::font()) + 2 * padY};
}

QSize StatusBarView::minimumSizeHint() const
{
    // A minimum width of 0 lets the window become narrower than the texts; the height stays fixed.
    return {0, sizeHint().height()};
}

// Returns either one text or exactly six; paintEvent() tells the two cases apart by the count and
// indexes the six directly, so a change here must be matched there.
QStringList StatusBarView::leftTexts() const
{
    if (m_state.isShiftKeyDown) {
        const QString label = m_state.statusFreeSpaceLabel().value_or(QString());
        // An empty label alone falls back to the general wording below; when the FTP side reports
        // free space without a figure, the text is left blank.
        if (label.isEmpty() && m_state.ftp().ftpFreeSpaceWithoutFigure())
            return {QString()};
        return {label.isEmpty() ? m_state.localized(QStringLiteral("status.free")) : label};
    }
    const SelectionStatus s = m_state.statusLineSelection();
    return {s.mode, s.owner, s.group, s.size, s.date, s.name};
}

// The first match wins: the text encoding, then the media information, then PDF, then QuickLook.
// The encoding also needs the right pane in viewer or editor mode, so a label that is still set
// does not show in other modes; the other three do not look at the mode.
StatusBarView::RightItem StatusBarView::rightItem() const
{
    using Kind = RightItem::Kind;
    const bool showsTextEncoding = m_state.rightMode == RightPaneMode::viewer || m_state.rightMode == RightPaneMode::editor;
    if (showsTextEncoding && !m_state.editor().textEncodingLabel->isEmpty())
        return {Kind::encoding, m_state.editor().textEncodingLabel};
    if (!m_state.viewer().viewerMediaLabel->isEmpty())
        return {Kind::media, m_state.viewer().viewerMediaLabel};
    if (m_state.viewer().viewerIsPDF())
        return {Kind::previewKind, QStringLiteral("PDF")};
    if (m_state.viewer().viewerUsesQuickLook())
        return {Kind::previewKind, QStringLiteral("QuickLook")};
    return {};
}

QRect StatusBarView::rightRect() const
{
    const RightItem item = rightItem();
    // The null rectangle contains no point and counts as empty, so callers need no separate test
    // for a missing item.
    if (item.kind == RightItem::Kind::none)
        return {};
    // The exact advance rounded up: a text given a whole number of pixels narrower than it
    // would be cut though it fits.
    int w = int(std::ceil(QFontMetricsF(DOSTheme::font()).horizontalAdvance(item.text)));
    // The media information gives way when the bar is narrow; the other items never do.
    if (item.kind == RightItem::Kind::media)
        w = qMin(w, qMax(0, (width() - 2 * padX) / 3));
    return QRect(width() - padX - w, 0, w, height());
}

QString StatusBarView::shownRightText() const
{
    const RightItem item = rightItem();
    // The other kinds have a rectangle as wide as their text, so there is nothing to cut.
    if (item.kind != RightItem::Kind::media)
        return item.text;
    return QFontMetrics(DOSTheme::font()).elidedText(item.text, Qt::ElideRight, rightRect().width());
}

void StatusBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFont font = DOSTheme::font();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    painter.fillRect(rect(), ModalPalette::boxBackground());
    const int top = (height() - metrics.height()) / 2;

    const QRect right = rightRect();
    if (!right.isEmpty())
        ModalBox::paintLine(painter, right.left(), top, shownRightText(), ModalPalette::accent());
    // The left group stops one gap before the right item, or at the right padding when there is
    // none: an item starting at 530 ends it at 518.
    const int leftEnd = (right.isEmpty() ? width() - padX : right.left() - gap);

    const QStringList texts = leftTexts();
    int x = padX;
    if (texts.size() == 1) {
        ModalBox::paintLine(painter, x, top, metrics.elidedText(texts.first(), Qt::ElideMiddle, qMax(0, leftEnd - x)),
                            ModalPalette::buttonText());
        return;
    }
    // The five attribute fields keep their natural width; only the name is shortened.
    for (int i = 0; i < 5; ++i) {
        ModalBox::paintLine(painter, x, top, texts[i], ModalPalette::buttonText());
        // An empty field still adds its gap, so the later ones move left by the missing text only.
        x += metrics.horizontalAdvance(texts[i]) + gap;
    }
    // The name gets whatever the five fields left over; the lower bound of 0 keeps the width from
    // going negative in a narrow bar.
    ModalBox::paintLine(painter, x, top, metrics.elidedText(texts[5], Qt::ElideMiddle, qMax(0, leftEnd - x)),
                        ModalPalette::selectedEntryText());
}

void StatusBarView::mousePressEvent(QMouseEvent *event)
{
    const bool onEncoding = rightItem().kind == RightItem::Kind::encoding && rightRect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton && onEncoding) {
        m_state.editor().beginEncodingPicker();
        event->accept();
        return;
    }
    // The base class ignores the press, which lets it go on to the parent widget.
    QWidget::mousePressEvent(event);
}

bool StatusBarView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (rightItem().kind == RightItem::Kind::encoding && rightRect().contains(help->pos())) {
            const char *key = m_state.editor().canPickSaveEncoding() ? "help.encoding_save" : "help.encoding_view";
            QToolTip::showText(help->globalPos(), m_state.localized(QLatin1String(key)), this);
        } else {
            // Takes down a tip still showing from the encoding once the pointer rests elsewhere on
            // the bar.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}
