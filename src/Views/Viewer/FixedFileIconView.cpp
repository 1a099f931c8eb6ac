#include "Views/Viewer/FixedFileIconView.h"

#include "Models/PathDisplay.h"
#include "Services/Preview/FileIcon.h"
#include "Theme/ColorTheme.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
// Room kept free on each side of a wrapped line.
constexpr int textPadding = 16;
} // namespace

FixedFileIconView::FixedFileIconView(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void FixedFileIconView::setFacts(const PreviewFacts &facts)
{
    if (facts == m_facts)
        return;
    m_facts = facts;
    update();
}

void FixedFileIconView::setReason(const std::optional<QString> &reason)
{
    if (reason == m_reason)
        return;
    m_reason = reason;
    update();
}

void FixedFileIconView::setShowsDetails(bool on)
{
    m_showsDetails = on;
    update();
}

QList<FixedFileIconView::Line> FixedFileIconView::layoutLines() const
{
    QList<Line> out;
    if (m_reason && !m_reason->isEmpty())
        out.append({*m_reason, DOSTheme::dim(), true});
    out.append({VisibleText::line(m_facts.caption), DOSTheme::foreground(), false});
    if (m_showsDetails) {
        if (!m_facts.facts.typeDescription.isEmpty())
            out.append({m_facts.facts.typeDescription, DOSTheme::dim(), false});
        if (m_facts.facts.isRegularFile)
            out.append({TextSizeLimits::formatBytes(m_facts.facts.size), DOSTheme::dim(), false});
    }
    return out;
}

QStringList FixedFileIconView::lines() const
{
    QStringList texts;
    for (const Line &line : layoutLines())
        texts << line.text;
    return texts;
}

int FixedFileIconView::lineBlockHeight(const Line &line) const
{
    const QFontMetrics metrics(font());
    if (!line.wraps)
        return metrics.height();
    const QRect room(0, 0, std::max(1, width() - 2 * textPadding), 100000);
    return metrics.boundingRect(room, Qt::AlignHCenter | Qt::TextWordWrap, line.text).height();
}

QRect FixedFileIconView::iconRect() const
{
    int total = iconSize;
    for (const Line &line : layoutLines())
        total += spacing + lineBlockHeight(line);
    const int top = std::max(0, (height() - total) / 2);
    return QRect((width() - iconSize) / 2, top, iconSize, iconSize);
}

void FixedFileIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DOSTheme::background());
    const QRect icon = iconRect();
    const int pixels = int(iconSize * devicePixelRatioF());
    if (m_iconType != m_facts.facts.typeName || m_icon.width() != pixels) {
        m_iconType = m_facts.facts.typeName;
        m_icon = FileIcon::image(m_iconType, pixels);
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(icon, m_icon);

    int y = icon.bottom() + 1;
    for (const Line &line : layoutLines()) {
        y += spacing;
        const int h = lineBlockHeight(line);
        p.setPen(line.color);
        const QRect box(textPadding, y, std::max(1, width() - 2 * textPadding), h);
        p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | (line.wraps ? Qt::TextWordWrap : 0), line.text);
        y += h;
    }
}
