/*
 * Turns the state's current transfer progress into text lines and a character bar and paints them
 * as a box. The free functions do the arithmetic and formatting without touching the widget; the
 * view reads the progress afresh at each measurement and each paint. A change of state asks for
 * both a new layout and a repaint. heightForWidth and paintEvent add up the same distances
 * separately, so a change to one has to be made in the other.
 */
#include "Views/TransferPanelView.h"

#include "Models/PathDisplay.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/ModalPalette.h"
#include "Views/DosDialogBox.h"
#include "Views/ModalBox.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace TransferBar {

int filledCells(int inner, double ratio)
{
    // Not-a-number is caught first, as it fails every comparison below and would end in an
    // undefined conversion to int.
    if (std::isnan(ratio) || ratio < 0)
        return 0;
    if (ratio >= 1)
        return inner;
    // With 28 inner cells a ratio of 0.5 fills 14; 0.01 gives 0.28, rounded down to 0 and raised
    // to 1, so a started transfer shows.
    const int cells = int(std::floor(inner * ratio));
    return ratio > 0 ? qMax(1, cells) : 0;
}

QString text(int columns, double ratio)
{
    // Fewer than 8 columns still give 6 inner cells, so the text can be wider than asked for. 20
    // columns at 0.5 give 9 filled and 9 empty cells between the brackets.
    const int inner = qMax(8, columns) - 2;
    const int filled = filledCells(inner, ratio);
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(inner - filled, QLatin1Char('-')) + QLatin1Char(']');
}

} // namespace TransferBar

namespace TransferPanel {

QString formatTransferBytes(qint64 bytes)
{
    if (bytes <= 1023)
        return QString::number(bytes) + QStringLiteral(" B");
    // The unit is chosen before rounding: 1536 bytes give "1.5 KB", but 1048575 bytes are still
    // below 1024 KB and read "1024.0 KB". GB is the largest unit, however big the number.
    double v = double(bytes) / 1024.0;
    if (v < 1024)
        return QString::number(v, 'f', 1) + QStringLiteral(" KB");
    v /= 1024.0;
    if (v < 1024)
        return QString::number(v, 'f', 1) + QStringLiteral(" MB");
    return QString::number(v / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

double fractionDone(const TransferProgress &progress)
{
    double fraction = 0;
    // Both divisors are checked before use. With no total, item 2 of 5 gives 0.4; a completed
    // figure above the total is cut to 1.
    if (progress.total > 0)
        fraction = double(progress.completed) / double(progress.total);
    else if (progress.count >= 1)
        fraction = double(progress.index) / double(progress.count);
    return qMin(fraction, 1.0);
}

int percentage(double fraction)
{
    // Rounding can reach 100 before the end: 0.996 gives 99.6 and so 100.
    return int(std::round(fraction * 100));
}

QStringList detailLines(const TransferProgress &progress, const QString &itemsFormat)
{
    QStringList lines{VisibleText::line(progress.name)};
    // When bytes are done but the total is unknown, the line shows only the bytes done, and its
    // percentage comes from the item numbers. The list thus has two or three lines, which changes
    // the panel's height.
    if (progress.total >= 1 || progress.completed >= 1) {
        QString bytes = formatTransferBytes(progress.completed);
        if (progress.total >= 1)
            bytes += QStringLiteral(" / ") + formatTransferBytes(progress.total);
        lines << bytes + QStringLiteral("  ") + QString::number(percentage(fractionDone(progress))) + QLatin1Char('%');
    }
    // The first arg fills the lowest marker and the second the next one, so the format needs the
    // index before the count. A count of 0 is shown as 1.
    lines << itemsFormat.arg(progress.index).arg(qMax(1, progress.count));
    return lines;
}

} // namespace TransferPanel

namespace {
// Used for both the height and the painting, so the two stay equal.
constexpr int detailGap = 6;
} // namespace

TransferPanelView::TransferPanelView(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setMinimumWidth(DosDialogBox::minimumBoxWidth);
    connect(&m_state, &AppState::anyChanged, this, [this] {
        // The bytes line may have come or gone, so the height is asked for again and not just the
        // content repainted.
        updateGeometry();
        update();
    });
}

QSize TransferPanelView::sizeHint() const
{
    return {DosDialogBox::maximumBoxWidth, heightForWidth(DosDialogBox::maximumBoxWidth)};
}

// The width does not matter because long lines are shortened, not wrapped. The short format serves
// only to count the lines. With a line height of 20, font size 16 and three details the sum is
// 190, the place where paintEvent ends, its bottom margin included.
int TransferPanelView::heightForWidth(int) const
{
    const double fontSize = DOSTheme::currentFontSize();
    const int line = ModalBox::lineHeight(DOSTheme::font());
    const auto &progress = m_state.transferProgress.get();
    const int details = progress ? int(TransferPanel::detailLines(*progress, QStringLiteral("%1 %2")).size()) : 1;
    // Title, rule, details, bar row, rule, hint.
    return 8 + line + 8 + 1 + 10 + details * line + (details - 1) * detailGap + 10 + int(fontSize + 8) + 1 + 8 + line + 8;
}

void TransferPanelView::paintEvent(QPaintEvent *)
{
    const auto &progress = m_state.transferProgress.get();
    if (!progress)
        return;
    QPainter painter(this);
    const QFont font = DOSTheme::font();
    painter.setFont(font);
    const int line = ModalBox::lineHeight(font);
    const QRect box = rect();
    ModalBox::paintFrame(painter, box);

    int y = 8;
    ModalBox::paintLine(painter, ModalBox::inset, y, progress->title, ModalPalette::accent());
    y += line + 8;
    ModalBox::paintRule(painter, box, y);
    y += 1 + 10;
    const QFontMetrics metrics(font);
    for (const QString &detail : TransferPanel::detailLines(*progress, m_state.localized(QStringLiteral("transfer.files")))) {
        // Cutting in the middle keeps both the beginning and the end of a long name, and with it
        // the extension.
        ModalBox::paintLine(painter, ModalBox::inset, y, metrics.elidedText(detail, Qt::ElideMiddle, width() - 2 * ModalBox::inset),
                            ModalPalette::bodyText());
        y += line + detailGap;
    }
    // The loop has added a gap after the last line too; this turns it into the 10 pixels
    // heightForWidth counts.
    y += 10 - detailGap;

    // The bar: its cells are whole characters of the fixed-pitch font.
    const double fontSize = DOSTheme::currentFontSize();
    const double cell = qMax(1.0, DOSTheme::monoCharacterWidth());
    const int columns = int(std::floor((width() - 2 * ModalBox::inset) / cell));
    // This text supplies only the cell count; the bar is drawn in pieces below because its parts
    // differ in colour.
    const QString bar = TransferBar::text(columns, TransferPanel::fractionDone(*progress));
    const int inner = int(bar.size()) - 2;
    const int filled = TransferBar::filledCells(inner, TransferPanel::fractionDone(*progress));
    // Centres the text on a strip as high as the font size: size 16 with line height 20 moves it
    // up by 2.
    const int barTop = y + int((fontSize - line) / 2);
    int x = ModalBox::inset;
    // Each call moves x on by the width of its text, so the parts have to be drawn from left to
    // right.
    auto part = [&](const QString &text, const QColor &color) {
        ModalBox::paintLine(painter, x, barTop, text, color);
        x += metrics.horizontalAdvance(text);
    };
    part(QStringLiteral("["), ModalPalette::dimText());
    part(QString(filled, QLatin1Char('#')), ModalPalette::accent());
    part(QString(inner - filled, QLatin1Char('-')), ModalPalette::dimText());
    part(QStringLiteral("]"), ModalPalette::dimText());
    y += int(fontSize + 8);

    ModalBox::paintRule(painter, box, y);
    y += 1 + 8;
    if (progress->cancelling)
        ModalBox::paintLine(painter, ModalBox::inset, y, m_state.localized(QStringLiteral("transfer.cancelling")),
                            ModalPalette::accent());
    else
        ModalBox::paintLine(painter, ModalBox::inset, y, m_state.localized(QStringLiteral("transfer.esc")),
                            ModalPalette::dimText());
}
