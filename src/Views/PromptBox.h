// The frame of every one-field prompt: title, rule, one or two information lines, an input row
// with a label and a text field, an optional warning, a rule and a hint. The prompt that uses
// it supplies the texts and the field's binding; the box follows the state on every change.
// The field takes the keyboard focus one turn after the box is shown; Esc is left to the key
// routing (so that an input method can cancel its composition first).
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>

class AppState;
class QLineEdit;

struct PromptBoxContent {
    QString title;
    QStringList informationLines; // one, or two for the destination prompt
    QString label;
    QString placeholder;
    QString warning; // shown only when not empty
    QString hint; // wrapped onto as many lines as it needs
    // The information line is a sentence, wrapped like the hint, not a name or path shortened
    // in its middle.
    bool wrapInformation = false;
    // The first information line is the one item's name, in the body text colour.
    bool itemNameFirst = false;
    bool operator==(const PromptBoxContent &) const = default;
};

class PromptBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int standardWidth = 440;
    static constexpr int destinationWidth = 520;

    struct Binding {
        std::function<PromptBoxContent()> content;
        std::function<QString()> text;          // what the field shows
        std::function<void(const QString &)> setText; // each edit
        std::function<void()> confirm;          // Return in the field
    };

    PromptBox(AppState &state, Binding binding, int boxWidth, QWidget *parent);

    QLineEdit *field() const { return m_field; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Takes the texts and colours from the state again.
    void sync();

    struct TextLine {
        QString text;
        int top = 0;
        QColor color;
    };
    // The lines of text the box draws (title, information, warning, hint), as drawn.
    QList<TextLine> textLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Rows {
        int title = 0, firstRule = 0, info = 0, inputTop = 0, inputHeight = 0, warning = -1, secondRule = 0, hint = 0, height = 0;
        QStringList infoLines, hintLines; // as drawn: wrapped or shortened
    };
    Rows rows() const;
    void placeField();
    int labelWidth() const;

    AppState &m_state;
    Binding m_binding;
    PromptBoxContent m_content;
    QLineEdit *m_field;
};
