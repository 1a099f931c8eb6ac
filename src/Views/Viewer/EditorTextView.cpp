#include "Views/Viewer/EditorTextView.h"

#include "Features/Editor/EditorLineBreaks.h"
#include "Views/Viewer/TextViewChrome.h"

#include <QScrollBar>
#include <QTextDocument>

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
