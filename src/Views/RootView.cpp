#include "Views/RootView.h"

#include "Theme/ColorTheme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A one-line band in the theme: the legend strip and the status line.
class LineBand : public QWidget {
public:
    explicit LineBand(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(int(QFontMetricsF(DOSTheme::font()).height()) + 6);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), DOSTheme::background());
        p.setPen(DOSTheme::frame());
        p.drawLine(rect().bottomLeft(), rect().bottomRight());
    }
};

// A framed pane: four points of padding, then a one-point frame around the pane area.
class FramedPane : public QWidget {
public:
    explicit FramedPane(QWidget *parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), DOSTheme::background());
        const QRect framed = rect().adjusted(4, 4, -4, -4);
        p.fillRect(framed, DOSTheme::frame());
        p.fillRect(framed.adjusted(1, 1, -1, -1), DOSTheme::background());
    }
};

} // namespace

RootView::RootView(QWidget *parent)
    : QWidget(parent)
{
    setFont(DOSTheme::font());
    m_legend = new LineBand(this);
    m_panes[0] = new FramedPane(this);
    m_panes[1] = new FramedPane(this);
    m_status = new LineBand(this);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_panes[0]);
    row->addWidget(m_panes[1]);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_legend);
    column->addLayout(row, 1);
    column->addWidget(m_status);
}

void RootView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DOSTheme::background());
}
