// The attribute box: the targets in its title, the Old and New columns of mode, date and time
// with a character cursor in the focused field, the owner and group, and a hint. It has no input
// of its own: every key goes through the key routing, and the box only redraws from the state.
#pragma once

#include <QRect>
#include <QWidget>

class AppState;

class AttributePromptView : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxWidth = 460;

    AttributePromptView(AppState &state, QWidget *parent, int labelWidth = 118, int colWidth = 90);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The New cell of a field (0 mode, 1 date, 2 time), focus band included; and the cell of one
    // character in it.
    QRect newValueRect(int field) const;
    QRect characterRect(int field, int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Rows {
        int titleTop = 0, titleLines = 1, firstRule = 0, heading = 0, fields[3] = {}, owner = 0, secondRule = 0, hint = 0,
            height = 0;
    };
    Rows rows() const;
    QStringList titleLines() const;
    void sync();

    AppState &m_state;
    const int m_labelWidth;
    const int m_colWidth;
    int m_focusField = -1;
};
