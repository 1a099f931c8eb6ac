// The module's side of the interfaces: the views it makes and the one entry the program resolves.
#pragma once

#include "Services/Preview/MediaModule.h"

namespace MediaViews {
MediaModule::PdfView *createPdfView(QWidget *parent);
MediaModule::VideoView *createVideoView(QWidget *parent, std::function<void()> pressed,
                                        std::function<void(MediaModule::Unplayable)> unplayable);
QImage renderFirstPdfPage(const QByteArray &bytes, int longestSide);
void preparePlayer();
bool playersStopping();
} // namespace MediaViews
