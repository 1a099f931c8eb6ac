// An item shown by its icon, 96 × 96, with its name under it, centred in the pane: the viewer's
// icon panel (with the reason a file is not shown), the picture of an application, the stand-in
// for an image that does not decode, and the generic preview (with the type and size).
#pragma once

#include "Views/Viewer/PreviewFacts.h"

#include <QImage>
#include <QWidget>
#include <optional>

class FixedFileIconView : public QWidget {
    Q_OBJECT
public:
    explicit FixedFileIconView(QWidget *parent = nullptr);

    static constexpr int iconSize = 96;
    static constexpr int spacing = 8;

    void setFacts(const PreviewFacts &facts);
    // Shown between the icon and the name; an empty text shows nothing.
    void setReason(const std::optional<QString> &reason);
    // The generic preview also names the type and the size.
    void setShowsDetails(bool on);

    const PreviewFacts &facts() const { return m_facts; }
    // The lines under the icon, top to bottom.
    QStringList lines() const;
    QRect iconRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Line {
        QString text;
        QColor color;
        bool wraps;
    };
    QList<Line> layoutLines() const;
    int lineBlockHeight(const Line &line) const;

    PreviewFacts m_facts;
    std::optional<QString> m_reason;
    bool m_showsDetails = false;
    QImage m_icon;
    QString m_iconType;
};
