// The status line under the panes: the focused item's attributes (or, while Shift is held, the
// free space) on the left; the text encoding, media information or preview kind on the right.
// A click on the encoding opens the save-encoding choice when the editor allows one.
#pragma once

#include "Views/SelectionStatus.h"

#include <QRect>
#include <QWidget>
#include <optional>

class AppState;

class StatusBarView : public QWidget {
    Q_OBJECT
public:
    StatusBarView(AppState &state, QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The texts of the left group as drawn, left to right.
    QStringList leftTexts() const;
    // The right-hand item: the encoding label, the media information or the preview kind.
    struct RightItem {
        enum class Kind { none, encoding, media, previewKind };
        Kind kind = Kind::none;
        QString text;
    };
    RightItem rightItem() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect rightRect() const;
    void followMediaKey();
    // The file of the right-hand viewer or editor is read on a background thread, again at every
    // change of the state: a repaint never waits on a slow or hung mount.
    void followViewedFile();
    void startViewedFileRead();
    // `status` is empty when the read failed: the last one read stays.
    void viewedFileRead(const QString &path, const std::optional<SelectionStatus> &status);

    AppState &m_state;
    QString m_mediaKey;
    QString m_viewedPath;
    std::optional<SelectionStatus> m_viewedStatus; // of m_viewedPath, once read
    bool m_viewedReading = false;
    bool m_viewedReadAgain = false;
};
