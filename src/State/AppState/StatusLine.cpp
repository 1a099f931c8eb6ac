// What the status line says of the focused item, and the background read of the viewed file.
#include "State/AppState.h"

#include "Platform/JobRuntime.h"

SelectionStatus AppState::statusLineSelection() const
{
    const bool viewedIsRead = SelectionStatus::viewedFile(*this) == m_viewedPath;
    return SelectionStatus::of(*this, viewedIsRead ? m_viewedStatus : std::nullopt);
}

void AppState::followViewedFile()
{
    const auto path = SelectionStatus::viewedFile(*this);
    if (!path)
        return;
    if (*path != m_viewedPath) {
        m_viewedPath = *path;
        m_viewedStatus.reset();
    }
    if (m_viewedReading) {
        m_viewedReadAgain = true;
        return;
    }
    startViewedFileRead();
}

void AppState::startViewedFileRead()
{
    m_viewedReading = true;
    m_viewedReadAgain = false;
    const QString path = m_viewedPath;
    const bool localized = m_showLocalizedNames;
    const bool extensions = m_showAllFileExtensions;
    // On a thread of its own: the file may sit on a mount that no longer answers.
    Jobs::run<SelectionStatus>(
        this, JobLane::mayHang,
        [path, localized, extensions](const CancelToken &) {
            return SelectionStatus::readViewedFile(path, localized, extensions);
        },
        [this, path](JobResult<SelectionStatus> result) {
            viewedFileRead(path, result.ok() ? std::optional(std::move(result.value())) : std::nullopt);
        });
}

void AppState::viewedFileRead(const QString &path, const std::optional<SelectionStatus> &status)
{
    m_viewedReading = false;
    if (status && path == m_viewedPath && m_viewedStatus != status) {
        m_viewedStatus = status;
        markChanged();
    }
    if (m_viewedReadAgain && SelectionStatus::viewedFile(*this))
        startViewedFileRead();
}
