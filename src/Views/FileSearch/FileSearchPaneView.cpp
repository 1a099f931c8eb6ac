/*
 * Stacks the parts of the search pane in one column and frames them with the pane chrome. The
 * parts read the shared state themselves, and the footer works out its texts anew at each paint.
 * Showing the pane hands the keyboard to the form, and a left press that no child takes focuses
 * the pane before the viewer is synchronised with that focus.
 */
#include "Views/FileSearch/FileSearchPaneView.h"

#include "Features/Viewer/Viewer.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosPaneChrome.h"
#include "Theme/Widgets/DosText.h"
#include "Views/FileSearch/FileSearchForm.h"
#include "Views/FileSearch/FileSearchHeader.h"
#include "Views/FileSearch/FileSearchResultList.h"
#include "Views/FileSearch/FileSearchRows.h"

#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The one-point rule between the form and the list.
class Hairline : public QWidget {
public:
    explicit Hairline(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), DOSTheme::frame()); }
};

// The hint "search.hint" at the left, the state of the search at the right.
class Footer : public QWidget {
public:
    Footer(AppState &state, QWidget *parent)
        : QWidget(parent), m_state(state)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The texts are computed in paintEvent, so a repaint is all that a change of the state
        // needs here.
        connect(&state, &AppState::anyChanged, this, qOverload<>(&QWidget::update));
    }
    QSize sizeHint() const override { return {200, DosText::lineHeight(font()) + 2 * paddingV}; }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), DOSTheme::background());
        const QRect inner = rect().adjusted(paddingH, paddingV, -paddingH, -paddingV);
        const auto texts = FileSearchRows::footerTexts(font(), inner.width(), paddingH,
                                                        m_state.localized(QStringLiteral("search.hint")),
                                                        FileSearchRows::statusText(m_state));
        p.setPen(DOSTheme::accent());
        p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, texts.status);
        p.setPen(DOSTheme::dim());
        // The hint ends one padding short of the status. With an inner width of 300 and a status
        // of 80, it gets 300 - (80 + 8) = 212 pixels.
        p.drawText(inner.adjusted(0, 0, -(texts.statusWidth + paddingH), 0), Qt::AlignLeft | Qt::AlignVCenter, texts.hint);
    }

private:
    static constexpr int paddingH = 8;
    static constexpr int paddingV = 4;
    AppState &m_state;
};

} // namespace

FileSearchPaneView::FileSearchPaneView(AppState &state, PaneSide side, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_header = new FileSearchHeader(state, side, this);
    m_form = new FileSearchForm(state, side, this);
    m_list = new FileSearchResultList(state, side, this);
    m_footer = new Footer(state, this);

    auto *column = new QVBoxLayout(this);
    const int inset = DosPaneChrome::inset;
    // The margins keep the children off the border strip, where paintEvent draws the chrome of the
    // pane itself.
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_form);
    column->addWidget(new Hairline(this));
    // The list alone has a stretch factor, so it takes the spare height while the other parts keep
    // theirs.
    column->addWidget(m_list, 1);
    column->addWidget(m_footer);
}

void FileSearchPaneView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    DosPaneChrome::paint(p, rect());
}

void FileSearchPaneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Skipping it leaves the keyboard focus where the user had it.
    if (!event->spontaneous())
        m_form->takeInitialFocus();
}

void FileSearchPaneView::mousePressEvent(QMouseEvent *event)
{
    // The footer and the rule do not handle presses, so clicks on them arrive here through their
    // parent.
    if (event->button() == Qt::LeftButton) {
        m_state.setFocusedSide(m_side);
        m_state.viewer().syncDualPreviewToFocus();
    }
}
