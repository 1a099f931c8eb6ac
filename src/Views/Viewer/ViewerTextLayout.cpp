/*
 * Stacks the text view above a row that tells when the text was cut. showText passes the text on
 * and sets that row anew each time, so a whole file shown after a cut one clears it.
 */
#include "Views/Viewer/ViewerTextLayout.h"

#include "Models/PathDisplay.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"
#include "Views/Viewer/ViewerPlainTextView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ViewerTextLayout::ViewerTextLayout(std::function<void()> onFocus, QWidget *parent)
    : QWidget(parent)
{
    m_text = new ViewerPlainTextView(std::move(onFocus), this);
    m_truncationRow = new QWidget(this);
    m_truncation = new DosLabel(QString(), [] { return DOSTheme::accent(); }, m_truncationRow);
    auto *row = new QHBoxLayout(m_truncationRow);
    row->setContentsMargins(8, 0, 8, 4);
    row->addWidget(m_truncation);
    row->addStretch(1);
    m_truncationRow->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch gives the text all the height the row leaves, and the full height while the row
    // is hidden.
    column->addWidget(m_text, 1);
    column->addWidget(m_truncationRow);
}

QString ViewerTextLayout::truncationText(qint64 byteSize)
{
    // The shown part is always the preview limit, whatever the file's size.
    return QStringLiteral("\u2014 preview ") + QString::asprintf("%.1f KB", 64.0) + QStringLiteral(" / ") +
           TextSizeLimits::formatBytes(byteSize) + QStringLiteral(" \u2014");
}

bool ViewerTextLayout::isMarkdownName(const QString &path)
{
    const QString ext = FilePreviewSupport::extensionOf(path);
    return ext == QLatin1String("md") || ext == QLatin1String("markdown");
}

void ViewerTextLayout::showText(const QString &text, bool markdown, double fontSize, bool truncated, qint64 byteSize)
{
    m_text->showText(text, markdown, fontSize);
    // Set on each call, so that a changed font reaches the label as well.
    m_truncation->setFont(DOSTheme::font());
    m_truncation->setText(truncated ? truncationText(byteSize) : QString());
    m_truncationRow->setVisible(truncated);
}

QString ViewerTextLayout::truncationLine() const
{
    // isVisibleTo asks only whether the row is hidden within this widget; isVisible would be false
    // whenever the window is not on screen.
    return m_truncationRow->isVisibleTo(this) ? m_truncation->text() : QString();
}
