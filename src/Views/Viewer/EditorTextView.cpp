#include "Views/Viewer/EditorTextView.h"

#include "Features/Editor/EditorLineBreaks.h"
#include "Views/Viewer/TextViewChrome.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>

#include <algorithm>

EditorTextView::EditorTextView(std::function<void(const QString &)> onEdit, std::function<void()> onFocus,
                               QWidget *parent)
    : QPlainTextEdit(parent), m_onEdit(std::move(onEdit)), m_onFocus(std::move(onFocus))
{
    // The key routing finds the editor's text by this name.
    setObjectName(QStringLiteral("QuorinEditorText"));
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(false);
    document()->setDocumentMargin(0);
    setViewportMargins(4, 4, 4, 4);
    connect(this, &QPlainTextEdit::textChanged, this, &EditorTextView::textEdited);
}

void EditorTextView::showText(const QString &text, double fontSize)
{
    applyChrome(fontSize);
    if (m_hasText && text == m_shown)
        return;
    m_replacing = true;
    setPlainText(text);
    m_replacing = false;
    m_shown = text;
    m_hasText = true;
    moveToStart();
}

void EditorTextView::moveToStart()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::Start);
    setTextCursor(cursor);
    verticalScrollBar()->setValue(0);
}

double EditorTextView::lineHeight() const
{
    // The height the layout gives a line, which may differ from the font's own line spacing.
    const QTextBlock first = document()->firstBlock();
    const int lines = first.layout() ? first.layout()->lineCount() : 0;
    const double laidOut = lines > 0 ? blockBoundingRect(first).height() / lines : 0;
    return laidOut > 0.5 ? laidOut : std::max(1, fontMetrics().lineSpacing());
}

void EditorTextView::scrollPage(int direction, bool extendSelection)
{
    const double line = lineHeight();
    const int inView = std::max(1, int(viewport()->height() / line));
    // The bar counts lines; a page keeps one line of overlap, and is never less than a line.
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(std::clamp(bar->value() + direction * std::max(1, inView - 1), bar->minimum(), bar->maximum()));

    QTextCursor cursor = textCursor();
    const int x = std::max(cursorRect(cursor).left(), 1);
    const int y = direction < 0 ? 1 : int((inView - 0.5) * line);
    cursor.setPosition(cursorForPosition(QPoint(x, y)).position(),
                       extendSelection ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    // The page is already where it should be; the caret only moves within it.
    const int top = bar->value();
    setTextCursor(cursor);
    bar->setValue(top);
}

void EditorTextView::keyPressEvent(QKeyEvent *event)
{
    const bool select = event == QKeySequence::SelectNextPage || event == QKeySequence::SelectPreviousPage;
    if (event == QKeySequence::MoveToNextPage || event == QKeySequence::SelectNextPage) {
        scrollPage(1, select);
        return;
    }
    if (event == QKeySequence::MoveToPreviousPage || event == QKeySequence::SelectPreviousPage) {
        scrollPage(-1, select);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void EditorTextView::textEdited()
{
    if (m_replacing)
        return;
    // The raw text keeps U+00A0 and U+2028 as they are; the lines the edit left alone keep
    // their own breaks.
    const QString now = EditorLineBreaks::applyEdit(m_shown, document()->toRawText());
    if (now == m_shown)
        return;
    m_shown = now;
    if (m_onEdit)
        m_onEdit(now);
}

void EditorTextView::applyChrome(double fontSize)
{
    TextViewChrome::apply(*this, fontSize);
}

void EditorTextView::mousePressEvent(QMouseEvent *event)
{
    if (m_onFocus)
        m_onFocus();
    QPlainTextEdit::mousePressEvent(event);
}

void EditorTextView::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    if (m_onFocus)
        m_onFocus();
}
