#include "Views/Viewer/ViewerBody.h"

#include "Models/AppState.h"
#include "Theme/ColorTheme.h"
#include "Views/Viewer/FixedFileIconView.h"
#include "Views/Viewer/StillImagePreviewView.h"
#include "Views/Viewer/ViewerTextLayout.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ViewerBody::ViewerBody(AppState &state, std::function<void()> focusPane, QWidget *parent)
    : QWidget(parent), m_state(state), m_focusPane(std::move(focusPane))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

ViewerTextLayout *ViewerBody::textLayout() const
{
    return m_content == Content::text ? static_cast<ViewerTextLayout *>(m_current) : nullptr;
}

StillImagePreviewView *ViewerBody::stillImage() const
{
    return m_content == Content::stillImage ? static_cast<StillImagePreviewView *>(m_current) : nullptr;
}

FixedFileIconView *ViewerBody::iconView() const
{
    const bool icon = m_content == Content::icon || m_content == Content::generic || m_content == Content::applicationIcon;
    return icon ? static_cast<FixedFileIconView *>(m_current) : nullptr;
}

void ViewerBody::showFace(const DualViewerFace &face)
{
    m_face = face;
    if (face.url)
        follow(*face.url);
    place(contentFor(face));
    fill();
}

// Starts reading what the disk says of a newly shown file; the name's guess serves meanwhile.
void ViewerBody::follow(const QString &path)
{
    const bool localized = m_state.showLocalizedNames(), all = m_state.showAllFileExtensions();
    const QString settings = QStringLiteral("%1%2").arg(localized).arg(all);
    if (path == m_facts.path && settings == m_factsSettings)
        return;
    if (path != m_facts.path)
        m_facts = PreviewFacts::guess(path);
    m_factsSettings = settings;
    m_factsJob.request(path, [path, localized, all] { return PreviewFacts::read(path, localized, all); },
                       [this](const PreviewFacts &read) {
                           m_facts = read;
                           place(contentFor(m_face));
                           fill();
                       });
}

ViewerBody::Content ViewerBody::contentFor(const DualViewerFace &face) const
{
    switch (face.kind) {
    case ViewerContentKind::none: return Content::none;
    case ViewerContentKind::text: return Content::text;
    case ViewerContentKind::folder:
    case ViewerContentKind::unsupported: return Content::icon;
    case ViewerContentKind::preview: break;
    }
    // An animation is drawn by the still view until frames can be stepped.
    if (face.animatedInfo)
        return Content::stillImage;
    switch (m_facts.view) {
    case PreviewFacts::View::stillImage: return Content::stillImage;
    case PreviewFacts::View::applicationIcon: return Content::applicationIcon;
    case PreviewFacts::View::generic: return Content::generic;
    }
    return Content::generic;
}

void ViewerBody::place(Content content)
{
    if (content == m_content && (m_current || content == Content::none))
        return;
    delete m_current;
    m_current = nullptr;
    m_content = content;
    switch (content) {
    case Content::none: break;
    case Content::text: m_current = new ViewerTextLayout(m_focusPane, this); break;
    case Content::stillImage: m_current = new StillImagePreviewView(this); break;
    case Content::applicationIcon:
    case Content::generic:
    case Content::icon: {
        auto *icon = new FixedFileIconView(this);
        icon->setShowsDetails(content == Content::generic);
        m_current = icon;
        break;
    }
    }
    if (m_current) {
        layout()->addWidget(m_current);
        m_current->show();
    }
}

void ViewerBody::fill()
{
    switch (m_content) {
    case Content::none: break;
    case Content::text:
        textLayout()->showText(m_face.text, m_face.url && ViewerTextLayout::isMarkdownName(*m_face.url),
                               m_state.uiFontSize(), m_face.truncated, m_face.byteSize);
        break;
    case Content::stillImage: stillImage()->setFacts(m_facts); break;
    case Content::applicationIcon:
    case Content::generic: iconView()->setFacts(m_facts); break;
    case Content::icon:
        iconView()->setFacts(m_facts);
        iconView()->setReason(m_face.skipReason);
        break;
    }
    update();
}

void ViewerBody::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DOSTheme::background());
}

void ViewerBody::mousePressEvent(QMouseEvent *event)
{
    // An empty viewer takes no click.
    if (event->button() == Qt::LeftButton && m_content != Content::none)
        m_focusPane();
}
