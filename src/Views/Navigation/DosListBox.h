// The DOS list box of the navigation dialogs (jump, pair, volume and open-with): a title, an
// optional filter row, a list of one- or two-line rows with a "▶" cursor or a text for an empty
// list, and a hint, all in the framed box of the modal dialogs. It draws what its binding
// describes and passes edits and clicks back; the keys belong to the key routing. While it has a
// filter, the field holds the keyboard focus exactly while no row is selected.
#pragma once

#include <QFontMetrics>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class AppState;
class Feature;
class QLineEdit;
class QScrollBar;

struct DosListCell {
    // The name colour is the folder-name colour, or the selected-name colour on the selected row.
    enum class Color { accent, text, dim, name };

    QString text;
    Color color = Color::text;
    int fixedWidth = 0;    // a column of this width; 0: as wide as the text
    bool fill = false;     // takes the rest of the line
    double maxShare = 1.0; // a cell as wide as its text takes at most this part of the line
    Qt::TextElideMode elide = Qt::ElideRight;
    bool alignRight = false;
    bool operator==(const DosListCell &) const = default;
};

struct DosListRow {
    QList<QList<DosListCell>> lines;
    bool selected = false;
    QString number;       // the number column, when the box numbers its rows
    DosListCell trailing; // right after the row's lines as drawn, when not empty
    bool unmountMark = false;
    bool operator==(const DosListRow &) const = default;
};

struct DosListContent {
    QString title;
    QString titleInfo; // right of the title, dim, shortened in the middle
    QString filterText;
    QString filterPlaceholder;
    QList<DosListRow> rows;
    QString emptyText;
    QString hint;
    bool operator==(const DosListContent &) const = default;
};

// What differs between the boxes in their shape.
struct DosListLook {
    int width = 480;
    int maxListHeight = 280;
    int rowPadding = 4; // above and below the lines of a row
    int lineGap = 2;    // between the two lines of a row
    bool hasFilter = false;
    bool numbered = false;
};

// One cell of a line as it is drawn: its text, shortened only when it does not fit, and where.
struct DosFittedCell {
    QString text;
    int x = 0;
    int width = 0;
};

class DosListBox : public QWidget {
    Q_OBJECT
public:
    // Lays out the cells of a line between left and right.
    static QList<DosFittedCell> fitLine(const QFontMetrics &metrics, const QList<DosListCell> &cells, int left, int right);
    // Where a line's cells would end at their own widths, no further than right.
    static int naturalEnd(const QFontMetrics &metrics, const QList<DosListCell> &cells, int left, int right);

    struct Binding {
        std::function<DosListContent()> content;
        std::function<void(const QString &)> setFilterText; // each edit of the filter
        std::function<void()> confirmFilter;               // Return in the filter
        std::function<void(int)> clickRow;
        std::function<void(int)> clickUnmountMark;
        std::function<int()> focusNonce; // raised when the filter must take the focus again
    };

    DosListBox(AppState &state, Feature *feature, DosListLook look, Binding binding, QWidget *parent);

    QSize sizeHint() const override;
    QLineEdit *filterField() const { return m_field; }
    const DosListContent &content() const { return m_content; }
    // Where a row and its unmount mark stand now (scrolled), in the box's coordinates.
    QRect rowRect(int index) const;
    QRect unmountMarkRect(int index) const;
    int scrollOffset() const;

    // Takes the rows and texts from the state again.
    void sync();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Geometry {
        int titleTop = 0, firstRule = 0, filterTop = 0, filterHeight = 0, secondRule = 0;
        int listTop = 0, listHeight = 0, lastRule = 0, hintTop = 0, height = 0;
    };
    Geometry geometry() const;
    int lineHeight() const;
    int rowHeight() const;
    int contentHeight() const;
    int selectedIndex() const;
    void placeChildren();
    void centreRow(int index);
    void focusFilterLater();
    void paintRow(QPainter &painter, const DosListRow &row, const QRect &rect) const;
    void paintLine(QPainter &painter, const QList<DosListCell> &cells, bool selected, int left, int right, int top) const;

    AppState &m_state;
    DosListLook m_look;
    Binding m_binding;
    DosListContent m_content;
    QLineEdit *m_field = nullptr;
    QScrollBar *m_scroll = nullptr;
    int m_lastSelected = -1;
    int m_lastNonce = 0;
};
