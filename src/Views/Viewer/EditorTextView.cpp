#include "Views/Viewer/EditorTextView.h"

#include "Theme/ColorTheme.h"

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

QString EditorTextView::lineBreakOf(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n'))
            return QStringLiteral("\n");
        if (text[i] == QLatin1Char('\r'))
            return i + 1 < text.size() && text[i + 1] == QLatin1Char('\n') ? QStringLiteral("\r\n")
                                                                            : QStringLiteral("\r");
    }
    return QStringLiteral("\n");
}

QString EditorTextView::bufferText() const
{
    // The raw text keeps U+00A0 and U+2028 as they are; every paragraph break becomes the
    // buffer's line break again.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, m_lineBreak);
    return text;
}

void EditorTextView::showText(const QString &text, double fontSize)
{
    applyChrome(fontSize);
    if (m_hasText && text == m_shown)
        return;
    m_replacing = true;
    setPlainText(text);
    m_replacing = false;
    m_lineBreak = lineBreakOf(text);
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
    const QString now = bufferText();
    if (now == m_shown)
        return;
    m_shown = now;
    if (m_onEdit)
        m_onEdit(now);
}

void EditorTextView::applyChrome(double fontSize)
{
    QPalette pal = palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window})
        pal.setColor(role, DOSTheme::background());
    pal.setColor(QPalette::Text, DOSTheme::foreground());
    pal.setColor(QPalette::Highlight, DOSTheme::cursor());
    pal.setColor(QPalette::HighlightedText, DOSTheme::foreground());
    if (pal != palette())
        setPalette(pal);
    // Set only when it changes: a new font lays the whole text out again.
    const QFont wanted = DOSTheme::font(fontSize);
    if (font() != wanted)
        setFont(wanted);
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
