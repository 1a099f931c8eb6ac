// The viewer's generic preview, for a file no other preview view takes (it stands where the
// system's QuickLook preview would): a picture of the file when one can be made (the file read
// as an image, a PDF's first page, a frame from the start of a video), fitted into the pane;
// otherwise the file's type icon with its name, type and size. The picture is made on a worker.
#pragma once

#include "Views/Viewer/LatestJob.h"
#include "Views/Viewer/PreviewFacts.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

class FixedFileIconView;

class QuickLookPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit QuickLookPreviewView(QWidget *parent = nullptr);

    // A new path makes a new picture; the details panel stands in until it is there.
    void setFacts(const PreviewFacts &facts);
    // Why the file is shown by its picture or icon only (a movie too large to play): a line under
    // the picture, or above the name beside the icon. Empty: none. A new path takes it away.
    void setNote(const QString &note);
    const QString &note() const { return m_note; }
    const QString &path() const { return m_path; }
    bool hasPicture() const { return !m_picture.isNull(); }
    const QImage &picture() const { return m_picture; }
    bool isLoading() const { return m_render.isPending(); }
    FixedFileIconView *iconView() const { return m_icon; }
    QRectF pictureFrame() const;

signals:
    // The path's picture is made, or there is none.
    void pictureSettled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_path;
    QString m_note;
    QImage m_picture;
    QPixmap m_scaled;
    FixedFileIconView *m_icon;
    LatestJob<QImage> m_render{this};
};
