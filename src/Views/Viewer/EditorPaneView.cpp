#include "Views/Viewer/EditorPaneView.h"

#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "Models/Paths.h"
#include "Services/Preview/FilePreviewSupport.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosPaneChrome.h"
#include "Views/Viewer/EditorColumnRuler.h"
#include "Views/Viewer/EditorPaneHeader.h"
#include "Views/Viewer/EditorTextView.h"
#include "Views/Viewer/ViewerBody.h"
#include "Views/Viewer/ViewerPaneScroller.h"
#include "Views/Viewer/ViewerPlainTextView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

// Stands where the document would be when there is none: the reason, or what Enter and E do.
// A click on it focuses the pane.
class EditorPaneView::Placeholder : public QWidget {
public:
    Placeholder(std::function<void()> onClick, QWidget *parent)
        : QWidget(parent), m_onClick(std::move(onClick))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void setMessage(const QString &message)
    {
        if (message != m_message) {
            m_message = message;
            update();
        }
    }
    const QString &message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        constexpr int padding = 16;
        QPainter p(this);
        p.fillRect(rect(), DOSTheme::background());
        p.setPen(DOSTheme::dim());
        p.drawText(rect().adjusted(padding, 0, -padding, 0), Qt::AlignCenter | Qt::TextWordWrap, m_message);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
    QString m_message;
};

EditorPaneView::EditorPaneView(AppState &state, PaneSide side, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_header = new EditorPaneHeader(state, side, [this] { return isEditing(); }, [this] { focusPane(); }, this);
    m_ruler = new EditorColumnRuler(state, this);
    m_body = new ViewerBody(state, side, [this] { focusPane(); }, this);
    m_editorText = new EditorTextView([this](const QString &text) { m_state.editor().updateEditorText(text); },
                                      [this] { focusPane(); }, this);
    m_parkedText = new ViewerPlainTextView([this] { focusPane(); }, this);
    m_placeholder = new Placeholder([this] { focusPane(); }, this);

    auto *column = new QVBoxLayout(this);
    const int inset = DosPaneChrome::inset;
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_ruler);
    column->addWidget(m_body, 1);
    column->addWidget(m_editorText, 1);
    column->addWidget(m_parkedText, 1);
    column->addWidget(m_placeholder, 1);
    // A new pane view answers the focus requests made from now on, not the earlier ones.
    m_seenFocusNonce = state.editor().editorFocusNonce;
    connect(&state, &AppState::anyChanged, this, &EditorPaneView::sync);
    m_scroller = std::make_unique<ViewerPaneScroller>(m_body);
    state.viewer().setScrollSurface(side, m_scroller.get());
    sync();
}

EditorPaneView::~EditorPaneView()
{
    m_state.viewer().removeScrollSurface(m_side, m_scroller.get());
}

bool EditorPaneView::isEditing() const
{
    if (m_state.layoutMode == LayoutMode::dualFiler)
        return m_state.dualContent(m_side) == DualPaneContent::editor;
    return m_state.rightMode == RightPaneMode::editor;
}

void EditorPaneView::focusPane()
{
    m_state.setFocusedSide(m_side);
    m_state.viewer().syncDualPreviewToFocus();
    if (isEditing())
        focusEditorText(false);
}

void EditorPaneView::focusEditorText(bool atStart, int attempt)
{
    constexpr int lastAttempt = 8;
    QTimer::singleShot(0, this, [this, atStart, attempt] {
        if (!isEditing() || !m_state.editor().editorPaneIsLive(m_side))
            return; // the pane changed meanwhile
        if (m_editorText->isVisible()) {
            m_editorText->setFocus(Qt::OtherFocusReason);
            if (m_editorText->hasFocus() || window()->focusWidget() == m_editorText) {
                if (atStart)
                    m_editorText->moveToStart();
                return;
            }
        }
        if (attempt < lastAttempt)
            focusEditorText(atStart, attempt + 1);
    });
}

void EditorPaneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (isEditing() && m_state.editor().editorPaneIsLive(m_side))
        focusEditorText(true);
}

void EditorPaneView::sync()
{
    const Editor &editor = m_state.editor();
    const bool editing = isEditing();
    const DualEditorFace editorFace = editor.editorFace(m_side);
    m_ruler->setVisible(editing && editorFace.url.has_value());
    const double fontSize = m_state.uiFontSize();
    if (editing && editor.editorPaneIsLive(m_side) && editor.editorURL->has_value()) {
        m_editorText->showText(editor.editorText, fontSize);
        showDocument(Document::liveEditor);
    } else if (editing && editorFace.url) {
        m_parkedText->showText(editorFace.text, false, fontSize);
        showDocument(Document::parkedEditor);
    } else if (const DualViewerFace face = m_state.viewer().viewerFace(m_side); face.url) {
        m_body->showFace(face);
        showDocument(Document::viewer);
    } else {
        followFocusedEntry();
        const std::optional<QString> reason = editing ? m_state.viewer().viewerSkipReason.get() : face.skipReason;
        if (reason)
            m_placeholder->setMessage(*reason);
        else
            m_placeholder->setMessage(m_canOfferEdit ? QStringLiteral("Enter: view  /  E: edit")
                                                     : QStringLiteral("Enter: view"));
        showDocument(Document::placeholder);
    }
    if (editor.editorFocusNonce != m_seenFocusNonce) {
        m_seenFocusNonce = editor.editorFocusNonce;
        if (editing && editor.editorPaneIsLive(m_side))
            focusEditorText(true);
    }
    m_header->update();
    m_ruler->update();
    update();
}

void EditorPaneView::showDocument(Document document)
{
    // Hidden before the other is shown, so that a text losing the keyboard hands it to no one.
    const std::pair<QWidget *, Document> parts[] = {{m_editorText, Document::liveEditor},
                                                    {m_parkedText, Document::parkedEditor},
                                                    {m_body, Document::viewer},
                                                    {m_placeholder, Document::placeholder}};
    for (const auto &[widget, kind] : parts)
        if (kind != document)
            widget->hide();
    for (const auto &[widget, kind] : parts)
        if (kind == document)
            widget->show();
}

// The hint names E only for a local plain-text file; when the name does not tell, the file's head
// does, and that is read on a worker.
void EditorPaneView::followFocusedEntry()
{
    const std::optional<FileEntry> entry = m_state.focusedSelectionEntry();
    const bool candidate = entry && !entry->isParent && !entry->isDirectory && !entry->isZipArchive &&
                           !entry->isInsideZip() && entry->url.startsWith(QLatin1Char('/'));
    const QString url = candidate ? entry->url : QString();
    if (url == m_offerPath)
        return;
    m_offerPath = url;
    m_canOfferEdit = false;
    m_editOffer.cancel();
    if (!candidate)
        return;
    const QString name = Paths::lastComponent(url);
    if (const auto decided = FilePreviewSupport::kindByName(name)) {
        m_canOfferEdit = *decided == ViewerContentKind::text;
        return;
    }
    m_editOffer.request(
        url, [url] { return FilePreviewSupport::kind(Paths::lastComponent(url), url) == ViewerContentKind::text; },
        [this](bool offer) {
            m_canOfferEdit = offer;
            sync();
        });
}

QString EditorPaneView::placeholderMessage() const
{
    return m_placeholder->isVisibleTo(this) ? m_placeholder->message() : QString();
}

void EditorPaneView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    DosPaneChrome::paint(p, rect());
}
