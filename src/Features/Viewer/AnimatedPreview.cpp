// Animated GIF and APNG previews: whether the previewed file is one (found out on a worker, never
// on the main thread: the file may sit on a slow mount), stepping its frames, and the frame count
// its view corrects once the frames are decoded.
#include "Features/Viewer/Viewer.h"

#include "Features/Editor/Editor.h"
#include "Models/Paths.h"
#include "Services/Preview/AnimatedImageSupport.h"
#include "State/AppState.h"

namespace {
bool sameFile(const std::optional<QString> &a, const QString &b)
{
    return a && Paths::standardized(*a) == Paths::standardized(b);
}
} // namespace

void Viewer::probeAnimation(const QString &url)
{
    m_animationProbe.cancel();
    AppState &s = state();
    const std::optional<PaneSide> owner =
        s.layoutMode == LayoutMode::dualFiler ? s.editor().liveBufferSide : std::nullopt;
    const int generation = previewLoadGeneration;
    m_animationProbeURL = url;
    m_animationProbeGeneration = generation;
    m_pendingFrameStep = 0;
    using Probe = std::optional<AnimatedImageInfo>;
    // A cancelled probe never answers: the one answering is the last one started.
    m_animationProbe = Jobs::run<Probe>(
        this, JobLane::mayHang, [url](const CancelToken &) { return AnimatedImageSupport::info(url); },
        [this, url, owner, generation](JobResult<Probe> result) {
            if (result.ok() && result.value())
                applyProbedAnimation(url, owner, generation, *result.value());
            const int kept = std::exchange(m_pendingFrameStep, 0);
            const bool showsIt = probedFileIsLive();
            m_animationProbeURL.reset();
            // No animation after all: the keys kept for it scroll, as they would have.
            if (kept != 0 && showsIt && !(result.ok() && result.value() && result.value()->frameCount >= 2))
                for (int i = 0; i < std::abs(kept); ++i)
                    scrollViewerByLine(kept > 0 ? 1 : -1);
        });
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
            // A key pressed before the count was known steps now.
            if (m_pendingFrameStep != 0)
                animatedFrameIndex = AnimatedImageSupport::frameIndex(qint64(animatedFrameIndex) + m_pendingFrameStep,
                                                                      info.frameCount);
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
    const auto &info = animatedPreviewInfo.get();
    if (!info && probedFileIsLive()) {
        m_pendingFrameStep += step;
        return true;
    }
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
