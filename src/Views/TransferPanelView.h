// The progress panel of a running transfer: title, item name, bytes with percentage, item
// number, a text-mode bar of "#" and "-" between brackets, and the Esc hint.
#pragma once

#include <QString>
#include <QWidget>

class AppState;
struct TransferProgress;

namespace TransferBar {
// How many of the inner cells are drawn filled: none below 0 or for not-a-number, all at 1 or
// more, otherwise rounded down but at least one for any fraction above 0.
int filledCells(int inner, double ratio);
// The bar as text for an area of so many character columns (at least 8 are drawn).
QString text(int columns, double ratio);
} // namespace TransferBar

namespace TransferPanel {
// "1023 B", "1.5 KB", "1.0 MB", "1.00 GB"; always "." as decimal mark.
QString formatTransferBytes(qint64 bytes);
// Bytes done of the total, else items done of the count, else 0; never above 1.
double fractionDone(const TransferProgress &progress);
// The fraction in percent, halves away from zero.
int percentage(double fraction);
// The detail lines under the title: the name, the bytes line when there are bytes, the item line.
QStringList detailLines(const TransferProgress &progress, const QString &itemsFormat);
} // namespace TransferPanel

class TransferPanelView : public QWidget {
    Q_OBJECT
public:
    TransferPanelView(AppState &state, QWidget *parent);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppState &m_state;
};
