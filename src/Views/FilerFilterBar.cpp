/*
 * Keeps a line edit and the filter query of the state in step. An edit by the user goes into the
 * state, and each change of the state comes back through syncFromState(), which also decides
 * whether the bar shows: the filter must be running and this pane focused.
 */
#include "Views/FilerFilterBar.h"

#include "Features/FolderTree/FolderTree.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

FilerFilterBar::FilerFilterBar(AppState &state, PaneSide side, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    m_label = new DosLabel(QString(), &DOSTheme::accent, this);
    row->addWidget(m_label);
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setPlaceholderText(QString());
    row->addWidget(m_field, 1);
    m_hint = new DosLabel(QString(), &DOSTheme::dim, this);
    row->addWidget(m_hint);
    applyFieldColours();

    // textEdited is emitted for the user's edits but not for setText(), so the writes from
    // syncFromState() do not come back as edits.
    connect(m_field, &QLineEdit::textEdited, this, &FilerFilterBar::applyEdit);
    connect(&state, &AppState::anyChanged, this, &FilerFilterBar::syncFromState);
    setVisible(false);
    syncFromState();
}

void FilerFilterBar::applyFieldColours()
{
    QPalette pal = m_field->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, DOSTheme::foreground());
    pal.setColor(QPalette::Highlight, DOSTheme::cursor());
    pal.setColor(QPalette::HighlightedText, DOSTheme::foreground());
    m_field->setPalette(pal);
}

void FilerFilterBar::applyEdit(const QString &text)
{
    // Typing while the filter is not running changes nothing.
    if (!m_state.isSearching) {
        // The field has already taken the edit, so the query of the state is put back.
        m_field->setText(m_state.searchQuery);
        return;
    }
    m_state.setSearchQuery(text);
    m_state.folderTree().treeRevision = m_state.folderTree().treeRevision + 1;
}

void FilerFilterBar::syncFromState()
{
    const bool shown = m_state.isSearching && m_state.focusedSide() == m_side;
    // Setting equal text would still move the cursor to the end, which would disturb typing in the
    // middle of the query.
    if (m_field->text() != m_state.searchQuery.get())
        m_field->setText(m_state.searchQuery);
    applyFieldColours();
    m_label->setText(m_state.localized(QStringLiteral("Filter:")));
    m_hint->setText(m_state.localized(QStringLiteral("Esc")));
    // isHidden() tells the bar's own flag, whereas isVisible() would also be false while a parent
    // is hidden. Stopping here when nothing changes keeps the focus from being moved at every
    // state change.
    if (shown == !isHidden()) {
        update();
        return;
    }
    setVisible(shown);
    if (shown) {
        // The field takes the keyboard once the bar is on screen.
        QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
    } else {
        m_field->clearFocus();
    }
}

void FilerFilterBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DOSTheme::background());
    QColor bar = DOSTheme::cursor();
    // The cursor colour is laid at 45 percent over the opaque background, giving a muted tint of
    // it.
    bar.setAlphaF(0.45f);
    p.fillRect(rect(), bar);
}
