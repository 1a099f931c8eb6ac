// The form of the search pane: the folder to search and the text to find (two text fields),
// what to match and the order (two rows of chips). The keyboard focus of the text fields
// follows the mode's focus field and the other way round; a click on a row focuses it, a click
// on a chip chooses it.
#pragma once

#include "Models/PaneMode.h"

#include <QRect>
#include <QWidget>
#include <optional>

class AppState;
class QLineEdit;
enum class FileSearchFocusField;

class FileSearchForm : public QWidget {
    Q_OBJECT
public:
    FileSearchForm(AppState &state, PaneSide side, QWidget *parent = nullptr);

    QLineEdit *placeField() const { return m_place; }
    QLineEdit *queryField() const { return m_query; }
    // Where a chip is drawn: row 2 holds the targets, row 3 the sorts, in their order.
    QRect chipRect(int row, int index) const;

    // Gives the query field the keyboard, as every search pane starts.
    void takeInitialFocus();
    void syncFromState();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int rowHeight() const;
    QRect rowRect(int row) const;
    QRect contentRect(int row) const;
    QStringList chipLabels(int row) const;
    int currentChip(int row) const;
    void placeFields();
    void applyFieldStyle(QLineEdit *field);
    bool ownsKeyboard() const;
    void followFocusField();

    AppState &m_state;
    PaneSide m_side;
    QLineEdit *m_place;
    QLineEdit *m_query;
    std::optional<FileSearchFocusField> m_seenFocus;
};
