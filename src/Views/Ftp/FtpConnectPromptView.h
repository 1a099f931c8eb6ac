// The connect prompt: the saved FTP profiles with a row for a new one, or the form of one
// profile. It only shows the state and writes what is typed or clicked; every key but typing
// goes through the key routing, and checking, storing and connecting are the state's.
#pragma once

#include <QColor>
#include <QRect>
#include <QUuid>
#include <QWidget>
#include <array>
#include <optional>

class AppState;
class QLineEdit;

class FtpConnectPromptView : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxWidth = 480;
    static constexpr int formRows = 7;

    FtpConnectPromptView(AppState &state, QWidget *parent);

    QSize sizeHint() const override;

    // The form's text field of a row; none for the two switch rows.
    QLineEdit *field(int row) const;
    // The list area, and the rectangle of a list row (index = number of profiles: the new row) in
    // box coordinates, scrolling applied.
    QRect listArea() const;
    QRect listRowRect(int index) const;
    QRect formRowRect(int row) const;
    int scrollOffset() const { return m_scroll; }
    // The warning lines as drawn (at most two).
    QStringList warningLines() const;

    enum class Role { background, accent, rule, hint, profileText, selectedText, selection, inputText };
    static QColor color(Role role);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Layout {
        int title = 0, firstRule = 0, faceTop = 0, faceHeight = 0, listContent = 0, secondRule = 0, hint = 0, height = 0;
        int formRow = 0; // height of one form row
        QStringList hintLines, warningLines, newRowLines;
    };
    Layout layout(int availableHeight) const;
    Layout currentLayout() const { return layout(height()); }
    int listRowHeight(int index, const Layout &l) const;
    void sync();
    void placeFields();
    void focusFtpField(int row);
    void scrollToSelection();
    void clampScroll();

    AppState &m_state;
    std::array<QLineEdit *, formRows> m_fields{};
    bool m_formShown = false;
    int m_fieldShown = -1;
    std::optional<QUuid> m_selectionShown;
    int m_scroll = 0;
};
