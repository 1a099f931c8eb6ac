// The box of the DOS dialog: title, rule, message, rule, buttons and hint of the dialog that
// the state shows, with the focused button highlighted. A click presses a button.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

class AppState;
struct DosDialog;

class DosDialogBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumBoxWidth = 360;
    static constexpr int maximumBoxWidth = 760;

    DosDialogBox(AppState &state, QWidget *parent);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Where each button of the shown dialog lies, in button order.
    QList<QRect> buttonRects() const;
    // The text colour of a button: focused wins over destructive.
    static QColor buttonTextColor(bool focused, bool destructive);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Layout {
        QRect titleLine;
        int firstRule = 0;
        QStringList messageLines;
        int messageTop = 0;
        int secondRule = 0;
        QList<QRect> buttons;
        QStringList hintLines;
        int hintTop = 0;
        int height = 0;
    };
    // The layout at the width, no taller than the widget's maximum height when the message can
    // give way.
    Layout layoutFor(const DosDialog &dialog, int width) const;
    Layout layoutWith(const DosDialog &dialog, int width, const QStringList &messageLines) const;

    AppState &m_state;
};
