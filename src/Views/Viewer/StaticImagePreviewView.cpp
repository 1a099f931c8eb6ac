#include "Views/Viewer/StaticImagePreviewView.h"

#include "Features/Viewer/Viewer.h"
#include "Platform/MemoryRelease.h"
#include "Services/Preview/AnimatedImageSupport.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Views/Viewer/FixedFileIconView.h"
#include "Views/Viewer/PageFlipGlyph.h"
#include "Views/Viewer/PreviewControls.h"
#include "Views/Viewer/StillImagePreviewView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <mutex>
#include <utility>

namespace {
constexpr int badgeInset = 10;
constexpr int glyphSize = 20;

std::function<void(int)> frameGate; // tests; main thread

// Frames finished on the worker wait here for the main thread, which takes all that came by its
// next turn: one hand-over in flight at a time, however fast the frames come, so the first frame
// goes at once and a busy main thread takes the others in batches.
struct FrameMailbox {
    std::mutex lock; // guards both below
    QList<TiledPicture> frames;
    bool posted = false;
};

QToolButton *stepButton(const QString &label, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(label);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumSize(24, 22);
    return button;
}

// The badge panel: the pane background at 0.95 inside a one-point line in the bright colour.
class BadgePanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor line = DOSTheme::accent();
        line.setAlphaF(0.7f);
        p.fillRect(rect(), line);
        QColor panel = DOSTheme::background();
        panel.setAlphaF(0.95f);
        p.fillRect(rect().adjusted(1, 1, -1, -1), panel);
    }
};
} // namespace

StaticImagePreviewView::StaticImagePreviewView(AppState &state, PaneSide side, const QString &url,
                                               const AnimatedImageInfo &info, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side), m_url(url), m_info(info), m_icon(new FixedFileIconView(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_icon->hide();

    m_badge = new BadgePanel(this);
    auto *row = new QHBoxLayout(m_badge);
    row->setContentsMargins(11, 7, 11, 7);
    row->setSpacing(8);
    m_previous = stepButton(QStringLiteral("\u25C0"), QStringLiteral("Previous frame (\u2191)"), m_badge);
    m_next = stepButton(QStringLiteral("\u25B6"), QStringLiteral("Next frame (\u2193)"), m_badge);
    m_position = new QLabel(m_badge);
    m_position->setAlignment(Qt::AlignCenter);
    m_position->setMinimumWidth(48);
    m_format = new QLabel(m_info.formatLabel, m_badge);
    row->addWidget(new PageFlipGlyph(glyphSize, m_badge));
    row->addWidget(m_previous);
    row->addWidget(m_position);
    row->addWidget(m_next);
    row->addWidget(m_format);
    // The buttons step under the same test as the keys: the focused pane must host the viewer.
    connect(m_previous, &QToolButton::clicked, this, [this] { m_state.viewer().advanceAnimatedFrame(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { m_state.viewer().advanceAnimatedFrame(1); });

    const QFont font = DOSTheme::font();
    const QPalette palette = PreviewControls::palette(m_badge->palette());
    for (QWidget *w : m_badge->findChildren<QWidget *>()) {
        w->setFont(font);
        w->setPalette(palette);
    }
    for (QToolButton *button : {m_previous, m_next}) {
        button->setAutoFillBackground(true);
        button->setBackgroundRole(QPalette::Button);
    }
    updateBadge();
    loadFrames();
}

StaticImagePreviewView::~StaticImagePreviewView()
{
    m_decode.cancel();
    // The frames' tiles wait as spares for the next picture, and decoding them left memory on the
    // heaps of the worker: both go back to the system once the previews settle. Also after a
    // decode cancelled half-way, whose tiles were let go on the worker.
    MemoryRelease::releaseAfterSettling(&m_state);
}

void StaticImagePreviewView::setFrameGateForTesting(std::function<void(int framesMade)> gate)
{
    frameGate = std::move(gate);
}

void StaticImagePreviewView::loadFrames()
{
    m_loading = true;
    m_frames.clear();
    const QString url = m_url;
    const QPointer<QObject> guard(this);
    const auto mailbox = std::make_shared<FrameMailbox>();
    m_decode = Jobs::run<AnimatedImageSupport::Frames>(
        this, JobLane::mayHang,
        [this, url, guard, mailbox, gate = frameGate](const CancelToken &token) {
            int made = 0;
            const auto handOn = [&](const TiledPicture &frame) {
                bool post = false;
                {
                    const std::lock_guard locked(mailbox->lock);
                    mailbox->frames.append(frame);
                    post = !std::exchange(mailbox->posted, true);
                }
                // Only called on the main thread while the view exists, and only unless cancelled.
                if (post)
                    Jobs::post(guard, [this, token, mailbox] {
                        QList<TiledPicture> frames;
                        {
                            const std::lock_guard locked(mailbox->lock);
                            frames.swap(mailbox->frames);
                            mailbox->posted = false;
                        }
                        if (!token.isCancelled())
                            takeFrames(frames);
                    });
                if (gate)
                    gate(++made);
            };
            return AnimatedImageSupport::allFrames(url, [token] { return token.isCancelled(); }, {}, handOn);
        },
        [this](JobResult<AnimatedImageSupport::Frames> result) {
            m_loading = false;
            // The whole list: the frames handed on already and any still on their way.
            const bool capped = result.ok() && result.value().capped;
            if (result.ok()) {
                m_frames = result.value().frames;
                m_fileFrameCount = result.value().fileFrameCount;
            }
            // No frame: the icon stands in and says why, as for a still picture.
            m_icon->setReason(m_frames.isEmpty() ? std::optional(StillImagePreviewView::note(capped)) : std::nullopt);
            m_icon->setVisible(m_frames.isEmpty());
            showWantedFrame();
            m_scaledIndex = -1;
            updateBadge();
            update();
            m_state.viewer().correctAnimatedFrameCount(m_side, m_url, int(m_frames.size()), m_info.formatLabel);
            // Spare tiles of an earlier picture that this one did not take go back once it rests.
            MemoryRelease::releaseAfterSettling(&m_state);
        });
}

void StaticImagePreviewView::takeFrames(const QList<TiledPicture> &frames)
{
    // Once the whole list is in, nothing more is taken.
    if (!m_loading || frames.isEmpty())
        return;
    const bool first = m_frames.isEmpty();
    m_frames.append(frames);
    if (showWantedFrame() || first) {
        updateBadge();
        update();
    }
}

bool StaticImagePreviewView::showWantedFrame()
{
    // While frames still come, the index counts over the frames the file holds, so that a frame
    // not decoded yet is waited for rather than taken modulo the frames so far; once all are in,
    // over the frames decoded.
    if (m_frames.isEmpty())
        return std::exchange(m_shown, 0) != 0;
    const qint64 count = m_loading ? std::max<qint64>(m_info.frameCount, m_frames.size()) : m_frames.size();
    const int wanted = AnimatedImageSupport::frameIndex(m_index, count);
    if (wanted >= m_frames.size() || wanted == m_shown)
        return false;
    m_shown = wanted;
    return true;
}

void StaticImagePreviewView::setFrameIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    if (showWantedFrame()) {
        updateBadge();
        update();
    }
}

void StaticImagePreviewView::setFacts(const PreviewFacts &facts)
{
    m_icon->setFacts(facts);
}

QString StaticImagePreviewView::positionText() const
{
    const int count = std::max({int(m_frames.size()), m_info.frameCount, m_fileFrameCount});
    return QStringLiteral("%1/%2").arg(frameIndex() + 1).arg(count);
}

QString StaticImagePreviewView::badgeAccessibleText() const
{
    return QStringLiteral("%1, frame %2 of %3").arg(m_info.formatLabel).arg(frameIndex() + 1).arg(m_info.frameCount);
}

void StaticImagePreviewView::updateBadge()
{
    m_position->setText(positionText());
    m_badge->setAccessibleName(badgeAccessibleText());
    placeBadge();
}

void StaticImagePreviewView::placeBadge()
{
    m_badge->adjustSize();
    m_badge->move(width() - badgeInset - m_badge->width(), badgeInset);
    m_badge->raise();
}

QRectF StaticImagePreviewView::imageFrame() const
{
    if (m_frames.isEmpty())
        return {};
    return FitImagePreviewView::frame(m_frames.value(frameIndex()).size(), size());
}

void StaticImagePreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_icon->setGeometry(rect());
    placeBadge();
}

void StaticImagePreviewView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DOSTheme::background());
    if (m_frames.isEmpty())
        return;
    const int index = frameIndex();
    if (m_scaledIndex != index) {
        m_scaled = QPixmap();
        m_scaledIndex = index;
    }
    const TiledPicture &frame = m_frames[index];
    FitImagePreviewView::drawScaled(p, [&frame](const QSize &pixels) { return frame.scaled(pixels); }, imageFrame(),
                                    m_scaled);
}
