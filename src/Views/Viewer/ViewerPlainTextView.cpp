#include "Views/Viewer/ViewerPlainTextView.h"

#include "Services/Text/MarkdownPreview.h"
#include "Views/Viewer/TextViewChrome.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

ViewerPlainTextView::ViewerPlainTextView(std::function<void()> onFocus, QWidget *parent)
    : QPlainTextEdit(parent), m_onFocus(std::move(onFocus))
{
    // The viewer's key handling finds its text by this name.
    setObjectName(QStringLiteral("QuorinViewerText"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    // The keys reach the viewer through the window's key routing; the text takes the keyboard
    // only when clicked, never on its own when it appears.
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    document()->setDocumentMargin(0);
    setViewportMargins(6, 4, 6, 4);
}

void ViewerPlainTextView::showText(const QString &text, bool markdown, double fontSize)
{
    applyChrome(fontSize);
    const ColorTheme theme = DOSTheme::currentTheme();
    if (m_shown && m_appliedMarkdown == markdown && m_appliedFontSize == fontSize && m_appliedText == text &&
        (!markdown || m_appliedTheme == theme))
        return;
    replaceContent(text, markdown);
    m_shown = true;
    m_appliedTheme = theme;
    m_appliedText = text;
    m_appliedMarkdown = markdown;
    m_appliedFontSize = fontSize;
}

void ViewerPlainTextView::applyChrome(double fontSize)
{
    TextViewChrome::apply(*this, fontSize);
    // Theme colours may change while the text stays: the viewport repaints in the new ones.
    viewport()->update();
}

void ViewerPlainTextView::replaceContent(const QString &text, bool markdown)
{
    ++m_replacements;
    if (!markdown) {
        setPlainText(text);
        return;
    }
    const StyledText styled = MarkdownPreview::attributed(text);
    // The text goes in plain (the fast path); only the runs in another colour than the base,
    // the headings, are styled afterwards.
    setPlainText(styled.text);
    const QColor base = MarkdownPreview::baseColor();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const StyledText::Run &run : styled.runs) {
        if (run.color == base)
            continue;
        QTextCharFormat format;
        format.setForeground(run.color);
        cursor.setPosition(int(run.start));
        cursor.setPosition(int(run.start + run.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
}

void ViewerPlainTextView::mousePressEvent(QMouseEvent *event)
{
    // The pane takes the focus before the click selects, even when the text had it already.
    if (m_onFocus)
        m_onFocus();
    QPlainTextEdit::mousePressEvent(event);
}

void ViewerPlainTextView::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (m_onFocus && (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
        m_onFocus();
}
