/*
 * Turns a pane's face into a single child view. showFace stores the face, follow starts reading
 * the file's facts, contentFor chooses the kind of view, place swaps the widget if that kind
 * changed, and fill hands it the data. The place and fill pair runs again when the facts arrive or
 * the media module settles, each time from the stored face. Scroll keys for a PDF that is not in
 * view yet wait in m_pdfMoves.
 */
#include "Views/Viewer/ViewerBody.h"

#include "Services/Preview/MediaModule.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Views/Viewer/FixedFileIconView.h"
#include "Views/Viewer/PdfPreviewView.h"
#include "Views/Viewer/QuickLookPreviewView.h"
#include "Views/Viewer/StaticImagePreviewView.h"
#include "Views/Viewer/StillImagePreviewView.h"
#include "Views/Viewer/VideoPreviewView.h"
#include "Views/Viewer/ViewerTextLayout.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

ViewerBody::ViewerBody(AppState &state, PaneSide side, std::function<void()> focusPane, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side), m_focusPane(std::move(focusPane))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

ViewerTextLayout *ViewerBody::textLayout() const
{
    // The cast rests on m_content alone, so place must keep m_content and the type of m_current in
    // step; the accessors below rely on the same rule.
    return m_content == Content::text ? static_cast<ViewerTextLayout *>(m_current) : nullptr;
}

StillImagePreviewView *ViewerBody::stillImage() const
{
    return m_content == Content::stillImage ? static_cast<StillImagePreviewView *>(m_current) : nullptr;
}

StaticImagePreviewView *ViewerBody::animatedImage() const
{
    return m_content == Content::animatedImage ? static_cast<StaticImagePreviewView *>(m_current) : nullptr;
}

VideoPreviewView *ViewerBody::video() const
{
    return m_content == Content::video ? static_cast<VideoPreviewView *>(m_current) : nullptr;
}

FittedPDFView *ViewerBody::pdf() const
{
    return m_content == Content::pdf ? static_cast<FittedPDFView *>(m_current) : nullptr;
}

QuickLookPreviewView *ViewerBody::quickLook() const
{
    return m_content == Content::generic ? static_cast<QuickLookPreviewView *>(m_current) : nullptr;
}

FixedFileIconView *ViewerBody::iconView() const
{
    // The generic preview owns its icon view, so it is asked for it; in the two icon kinds the
    // current widget is the icon view itself.
    if (m_content == Content::generic)
        return quickLook()->iconView();
    const bool icon = m_content == Content::icon || m_content == Content::applicationIcon;
    return icon ? static_cast<FixedFileIconView *>(m_current) : nullptr;
}

void ViewerBody::showFace(const DualViewerFace &face)
{
    m_face = face;
    // A face without a path starts no read and leaves the last file's facts in place.
    if (face.url)
        follow(*face.url);
    // place goes first: fill calls the accessor of the placed kind and uses the result without a
    // null check.
    place(contentFor(face));
    fill();
}

// Starts reading what the disk says of a newly shown file; the name's guess serves meanwhile.
void ViewerBody::follow(const QString &path)
{
    const bool localized = m_state.showLocalizedNames(), all = m_state.showAllFileExtensions();
    // Both switches as digits: localized names on and all extensions off gives "10". A change of
    // either one reads the same path again.
    const QString settings = QStringLiteral("%1%2").arg(localized).arg(all);
    if (path == m_facts.path && settings == m_factsSettings)
        return;
    // Only another path falls back to the guess and drops the kept scroll moves. After a change of
    // settings the earlier facts serve until the new ones are read.
    if (path != m_facts.path) {
        m_facts = PreviewFacts::guess(path);
        m_pdfMoves.clear();
    }
    m_factsSettings = settings;
    // The read works on captured copies, not on members. Its result is applied to the face stored
    // by then, which may be newer than the one that asked.
    m_factsJob.request(path, [path, localized, all] { return PreviewFacts::read(path, localized, all); },
                       [this](const PreviewFacts &read) {
                           m_facts = read;
                           place(contentFor(m_face));
                           fill();
                       });
}

ViewerBody::Content ViewerBody::contentFor(const DualViewerFace &face) const
{
    // The face's kind decides first; the facts count only for a preview, so facts left from an
    // earlier file cannot change a text or a folder.
    switch (face.kind) {
    case ViewerContentKind::none: return Content::none;
    case ViewerContentKind::text: return Content::text;
    case ViewerContentKind::folder:
    case ViewerContentKind::unsupported: return Content::icon;
    case ViewerContentKind::preview: break;
    }
    // An animation is known by its frame count, whatever the file's name says.
    if (face.animatedInfo)
        return Content::animatedImage;
    // Without the media module a PDF is shown as an unknown file is, and so it is while the module
    // loads (the generic preview draws its first page). A movie's view stands in for its player
    // itself.
    const bool pdfWaits = m_facts.view == PreviewFacts::View::pdf &&
                          MediaModule::readiness(MediaModule::Need::views) != MediaModule::Readiness::ready;
    switch (pdfWaits ? PreviewFacts::View::generic : m_facts.view) {
    case PreviewFacts::View::stillImage: return Content::stillImage;
    case PreviewFacts::View::video: return Content::video;
    case PreviewFacts::View::pdf: return Content::pdf;
    case PreviewFacts::View::applicationIcon: return Content::applicationIcon;
    case PreviewFacts::View::generic: return Content::generic;
    }
    return Content::generic;
}

void ViewerBody::place(Content content)
{
    // A PDF that the generic preview shows while the module loads gets its own view once it can.
    if (content == Content::generic && m_facts.view == PreviewFacts::View::pdf && !m_awaitsModule &&
        MediaModule::readiness(MediaModule::Need::views) == MediaModule::Readiness::loading) {
        // The flag allows one wait at a time, since place can run many times while the module
        // loads. The callback chooses from the face and facts of that moment, so it also suits a
        // file shown since.
        m_awaitsModule = true;
        MediaModule::whenSettled(MediaModule::Need::views, this, [this] {
            m_awaitsModule = false;
            place(contentFor(m_face));
            fill();
        });
    }
    // An animation's view belongs to one file: another file gets a fresh view.
    const StaticImagePreviewView *animation = animatedImage();
    // Going from one animation to another keeps the kind but not the path, so this turns false and
    // the view is rebuilt. For the other kinds it is true, and their widget is reused for the next
    // file.
    const bool sameAnimation =
        content != Content::animatedImage || (animation && m_face.url && animation->url() == *m_face.url);
    // Returning here keeps the widget and its state. An empty viewer has no widget, so none counts
    // as placed without one.
    if (content == m_content && (m_current || content == Content::none) && sameAnimation)
        return;
    // Deleting the widget also takes it out of the layout. The pointer is cleared because for none
    // nothing replaces it below.
    delete m_current;
    m_current = nullptr;
    m_content = content;
    switch (content) {
    case Content::none: break;
    case Content::text: m_current = new ViewerTextLayout(m_focusPane, this); break;
    case Content::stillImage: m_current = new StillImagePreviewView(this); break;
    case Content::animatedImage:
        m_current = new StaticImagePreviewView(m_state, m_side, m_face.url.value_or(QString()),
                                               m_face.animatedInfo.value_or(AnimatedImageInfo{}), this);
        break;
    case Content::video: m_current = new VideoPreviewView(m_focusPane, this); break;
    case Content::pdf: {
        // contentFor answers pdf only once the module's views are ready, which is what lets api()
        // be dereferenced here.
        auto *view = new FittedPDFView(*MediaModule::api(), this);
        connect(view, &FittedPDFView::inView, this, &ViewerBody::applyPdfMoves);
        m_current = view;
        break;
    }
    case Content::generic: m_current = new QuickLookPreviewView(this); break;
    case Content::applicationIcon:
    case Content::icon: m_current = new FixedFileIconView(this); break;
    }
    if (m_current) {
        layout()->addWidget(m_current);
        // A widget created under a parent that is already on screen starts hidden.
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
    case Content::animatedImage:
        animatedImage()->setFacts(m_facts);
        animatedImage()->setFrameIndex(m_face.animatedFrame);
        break;
    case Content::video:
        video()->applyTheme();
        video()->showFile(m_facts);
        break;
    case Content::pdf:
        pdf()->applyTheme();
        pdf()->showFile(m_facts.path);
        break;
    case Content::generic: quickLook()->setFacts(m_facts); break;
    case Content::applicationIcon: iconView()->setFacts(m_facts); break;
    case Content::icon:
        iconView()->setFacts(m_facts);
        iconView()->setReason(m_face.skipReason);
        break;
    }
    // Repaints the background too, as the theme may have changed while the view stayed.
    update();
}

void ViewerBody::movePdf(const PDFPreviewScroll::Move &move)
{
    // The facts are asked, not pdf(), which is null while the generic preview stands in for a
    // loading module. Without the module no PDF view will come, so the key is dropped.
    if (m_facts.view != PreviewFacts::View::pdf ||
        MediaModule::readiness(MediaModule::Need::views) == MediaModule::Readiness::missing)
        return;
    FittedPDFView *view = pdf();
    // While earlier moves still wait, a new one joins them even if the document is in view, so
    // that they are made in the order pressed.
    if (view && view->isInView() && m_pdfMoves.empty()) {
        PDFPreviewScroll::apply(view, move);
        return;
    }
    // Held keys repeat: what a user can press before a document comes is far less than this.
    constexpr size_t keptMoves = 256;
    // Once 256 moves wait, further ones are dropped and the earliest stay.
    if (m_pdfMoves.size() < keptMoves)
        m_pdfMoves.push_back(move);
}

void ViewerBody::applyPdfMoves()
{
    FittedPDFView *view = pdf();
    // The view may still report the document of the file before; the kept moves belong to
    // m_facts.path alone.
    if (!view || !view->isInView() || view->path() != m_facts.path)
        return;
    // The list is emptied before the first move is made, so no move is made twice.
    for (const PDFPreviewScroll::Move &move : std::exchange(m_pdfMoves, {}))
        PDFPreviewScroll::apply(view, move);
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
