// The editor's text: plain, editable, in the fixed-pitch font and the theme's colours. It shows
// the live buffer and reports the user's own edits only (never text the program put in), in
// the buffer's own line breaks, so a file's CRLF or CR endings (mixed ones too) and characters
// such as U+00A0 survive editing. A text that only echoes the user's typing leaves caret and
// scroll alone; another text shows from its start.
#pragma once

#include <QPlainTextEdit>
#include <functional>

class EditorTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    EditorTextView(std::function<void(const QString &)> onEdit, std::function<void()> onFocus,
                   QWidget *parent = nullptr);

    // Shows the buffer unless it is what the view holds already.
    void showText(const QString &text, double fontSize);
    // Caret to the start of the text and the first line in view.
    void moveToStart();
    // Scrolls a page up (-1) or down (+1), keeping one line of the old page in view, and takes
    // the caret to the first (up) or last (down) line in view.
    void scrollPage(int direction, bool extendSelection = false);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    double lineHeight() const;
    void applyChrome(double fontSize);
    void textEdited();

    std::function<void(const QString &)> m_onEdit;
    std::function<void()> m_onFocus;
    QString m_shown; // the buffer the view holds: as put in, or as last reported
    bool m_hasText = false;
    bool m_replacing = false;
};
