#include "Views/Viewer/VideoPreviewView.h"

#include "Theme/ColorTheme.h"
#include "Views/Viewer/PreviewControls.h"

#include <QToolButton>
#include <QVBoxLayout>

VideoPreviewView::VideoPreviewView(const MediaModule::Api &media, std::function<void()> focusPane, QWidget *parent)
    : QWidget(parent), m_view(media.createVideoView(this, std::move(focusPane)))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_view->widget());
    applyTheme();
}

VideoPreviewView::~VideoPreviewView()
{
    // The player lets go of the file before it is closed.
    m_view->attach(-1);
}

void VideoPreviewView::applyTheme()
{
    // Like the frame badge's buttons.
    QPalette controls = PreviewControls::palette(playButton()->palette());
    controls.setColor(QPalette::Window, DOSTheme::background());
    m_view->applyTheme(DOSTheme::background(), controls);
}

void VideoPreviewView::showFile(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    // The old movie stops at once, before the new file is even open.
    m_view->pause();
    m_open.request(
        path, [path]() -> OpenedFile {
            auto handle = RegularFile::Handle::open(path);
            return handle ? std::make_shared<RegularFile::Handle>(std::move(*handle)) : nullptr;
        },
        [this](const OpenedFile &file) { attach(file); });
}

void VideoPreviewView::attach(const OpenedFile &file)
{
    // The old player lets go of its file before that is closed.
    m_view->attach(-1);
    m_file = file;
    if (m_file)
        m_view->attach(m_file->descriptor());
}
