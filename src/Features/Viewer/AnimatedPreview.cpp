// Animated GIF and APNG previews: whether the previewed file is one (found out on a worker, never
// on the main thread: the file may sit on a slow mount), stepping its frames, and the frame count
// its view corrects once the frames are decoded.
#include "Features/Viewer/Viewer.h"

#include "Features/Editor/Editor.h"
#include "Models/Paths.h"
#include "Services/Preview/AnimatedImageSupport.h"
#include "State/AppState.h"

#include <mutex>

namespace {
bool sameFile(const std::optional<QString> &a, const QString &b)
{
    return a && Paths::standardized(*a) == Paths::standardized(b);
}

std::mutex probeGateLock;
std::function<void()> &probeGate() // guarded by probeGateLock
{
    static std::function<void()> gate;
    return gate;
}

void passProbeGate()
{
    std::function<void()> gate;
    {
        const std::lock_guard locker(probeGateLock);
        gate = probeGate();
    }
    if (gate)
        gate();
}
} // namespace

void Viewer::gateAnimationProbesForTesting(std::function<void()> gate)
{
    const std::lock_guard locker(probeGateLock);
    probeGate() = std::move(gate);
}

void Viewer::probeAnimation(const QString &url)
{
    m_animationProbe.cancel();
    AppState &s = state();
    const std::optional<PaneSide> owner =
        s.layoutMode == LayoutMode::dualFiler ? s.editor().liveBufferSide : std::nullopt;
    const int generation = previewLoadGeneration;
    m_animationProbeURL = url;
    m_animationProbeGeneration = generation;
    m_keptMoves.clear();
    using Probe = std::optional<AnimatedImageInfo>;
    // A cancelled probe never answers: the one answering is the last one started.
    m_animationProbe = Jobs::run<Probe>(
        this, JobLane::mayHang,
        [url](const CancelToken &) {
            passProbeGate();
            return AnimatedImageSupport::info(url);
        },
        [this, url, owner, generation](JobResult<Probe> result) {
            if (result.ok() && result.value())
                applyProbedAnimation(url, owner, generation, *result.value());
            const std::vector<ScrollMove> kept = std::exchange(m_keptMoves, {});
            const bool showsIt = probedFileIsLive();
            m_animationProbeURL.reset();
            if (!showsIt)
                return;
            // In the order pressed: an arrow steps the animation, or scrolls when there is none,
            // and the keys after it wait for it, wherever the view shows the file by now.
            for (const ScrollMove &move : kept)
                if (move.kind != ScrollMove::Kind::line || !stepAnimatedFrame(move.direction))
                    makeScrollMove(move);
        });
}

bool Viewer::holdsKeys() const
{
    return probedFileIsLive() && !m_keptMoves.empty();
}

bool Viewer::probedFileIsLive() const
{
    return m_animationProbeURL && m_animationProbeGeneration == previewLoadGeneration &&
           viewerKind == ViewerContentKind::preview && sameFile(state().editor().editorURL, *m_animationProbeURL);
}

void Viewer::applyProbedAnimation(const QString &url, std::optional<PaneSide> owner, int generation,
                                  const AnimatedImageInfo &info)
{
    AppState &s = state();
    const bool ownerIsLive = !owner || (s.layoutMode == LayoutMode::dualFiler && s.editor().liveBufferSide == owner);
    if (generation == previewLoadGeneration && ownerIsLive) {
        if (viewerKind == ViewerContentKind::preview && sameFile(s.editor().editorURL, url) &&
            !animatedPreviewInfo->has_value()) {
            animatedPreviewInfo = info;
        }
        return;
    }
    // The pane that opened the file parked it before the answer came: its saved viewer learns it.
    if (!owner)
        return;
    const auto held = viewerSnapshot(*owner);
    if (held && held->viewerKind == ViewerContentKind::preview && sameFile(held->editorURL, url) &&
        !held->animatedPreviewInfo) {
        PaneViewerSnapshot corrected = *held;
        corrected.animatedPreviewInfo = info;
        setViewerSnapshot(corrected, *owner);
    }
}

bool Viewer::advanceAnimatedFrame(int step)
{
    if (viewerHostSide() != state().focusedSide())
        return false;
    if (!animatedPreviewInfo->has_value() && probedFileIsLive()) {
        m_keptMoves.push_back({ScrollMove::Kind::line, step});
        return true;
    }
    return stepAnimatedFrame(step);
}

bool Viewer::stepAnimatedFrame(int step)
{
    const auto &info = animatedPreviewInfo.get();
    if (!info || info->frameCount < 2)
        return false;
    animatedFrameIndex = AnimatedImageSupport::frameIndex(qint64(animatedFrameIndex) + step, info->frameCount);
    return true;
}

void Viewer::correctAnimatedFrameCount(PaneSide side, const QString &url, int decodedCount, const QString &formatLabel)
{
    if (decodedCount < 2)
        return;
    if (const auto held = inactiveViewerSnapshot(side)) {
        if (!sameFile(held->editorURL, url) ||
            (held->animatedPreviewInfo && held->animatedPreviewInfo->frameCount == decodedCount))
            return;
        PaneViewerSnapshot corrected = *held;
        const QString label = held->animatedPreviewInfo ? held->animatedPreviewInfo->formatLabel : formatLabel;
        corrected.animatedPreviewInfo = AnimatedImageInfo{decodedCount, label};
        setViewerSnapshot(corrected, side);
        return;
    }
    const auto &live = animatedPreviewInfo.get();
    if (!sameFile(state().editor().editorURL, url) || (live && live->frameCount == decodedCount))
        return;
    animatedPreviewInfo = AnimatedImageInfo{decodedCount, live ? live->formatLabel : formatLabel};
}
