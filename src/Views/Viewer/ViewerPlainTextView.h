// The viewer's read-only text: plain, or styled as Markdown, in the fixed-pitch font and the
// theme's colours. It remembers what it shows and leaves its content (selection and scroll
// position) alone when asked to show the same again. A click or focus into it focuses its pane.
#pragma once

#include "Theme/ColorTheme.h"

#include <QPlainTextEdit>
#include <functional>

class ViewerPlainTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ViewerPlainTextView(std::function<void()> onFocus, QWidget *parent = nullptr);

    // Shows the text unless exactly this text is shown already with the same styling and size.
    void showText(const QString &text, bool markdown, double fontSize);
    void setOnFocus(std::function<void()> onFocus) { m_onFocus = std::move(onFocus); }

    // How many times the content was replaced (a redraw that changed nothing does not count).
    int contentReplacements() const { return m_replacements; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void applyChrome(double fontSize);
    void replaceContent(const QString &text, bool markdown);

    std::function<void()> m_onFocus;
    // What was shown last: the whole text (the viewer's text is at most 64 KiB, and a text with
    // the same length and start can still be another file's), its styling, its size, and the
    // theme its Markdown colours were chosen for.
    QString m_appliedText;
    bool m_appliedMarkdown = false;
    ColorTheme m_appliedTheme = ColorTheme::retro;
    double m_appliedFontSize = 0;
    bool m_shown = false;
    int m_replacements = 0;
};
