#include "Views/Viewer/ViewerPlainTextView.h"

#include "Services/Text/MarkdownPreview.h"
#include "Views/Viewer/TextViewChrome.h"

#include <QFontMetricsF>
#include <QHash>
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

namespace {

// The fixed-pitch font has no East Asian glyphs, and its fallback draws a wide character about
// 1.6 cells wide, which would set a table's bars after such a cell left of the others. Each
// wide character gets the spacing that makes its advance exactly two cells.
void widenToTwoCells(QTextDocument &document, const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    const qreal twoCells = 2 * metrics.horizontalAdvance(QLatin1Char('M'));
    QHash<char32_t, qreal> spacingOf;
    const auto spacing = [&](char32_t c) {
        auto it = spacingOf.find(c);
        if (it == spacingOf.end())
            it = spacingOf.insert(c, twoCells - metrics.horizontalAdvance(QString::fromUcs4(&c, 1)));
        return *it;
    };
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // Runs of wide characters with one spacing take one format.
    qsizetype runStart = -1;
    qreal runSpacing = 0;
    const auto endRun = [&](qsizetype end) {
        if (runStart < 0)
            return;
        if (qAbs(runSpacing) >= 0.01) {
            QTextCharFormat format;
            format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            format.setFontLetterSpacing(runSpacing);
            cursor.setPosition(int(runStart));
            cursor.setPosition(int(end), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(format);
        }
        runStart = -1;
    };
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        if (!MarkdownPreview::isWide(c)) {
            endRun(i);
        } else {
            const qreal s = spacing(c);
            if (runStart >= 0 && s != runSpacing)
                endRun(i);
            if (runStart < 0) {
                runStart = i;
                runSpacing = s;
            }
        }
        i += length;
    }
    endRun(text.size());
    cursor.endEditBlock();
}

} // namespace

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
    widenToTwoCells(*document(), styled.text, font());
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
