// The viewer's text state: the text view, and under it, when only the beginning of the file is
// shown, the line that says so ("— preview 64.0 KB / 97.7 KB —").
#pragma once

#include <QWidget>
#include <functional>

class DosLabel;
class ViewerPlainTextView;

class ViewerTextLayout : public QWidget {
    Q_OBJECT
public:
    ViewerTextLayout(std::function<void()> onFocus, QWidget *parent = nullptr);

    void showText(const QString &text, bool markdown, double fontSize, bool truncated, qint64 byteSize);
    ViewerPlainTextView *textView() const { return m_text; }
    // Empty while the whole file is shown.
    QString truncationLine() const;

    static QString truncationText(qint64 byteSize);
    // Files named .md or .markdown in any letter case are shown as Markdown.
    static bool isMarkdownName(const QString &path);

private:
    ViewerPlainTextView *m_text;
    QWidget *m_truncationRow;
    DosLabel *m_truncation;
};
