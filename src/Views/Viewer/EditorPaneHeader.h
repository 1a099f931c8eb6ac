// The title bar of the viewer and editor pane: "VIEWER" or "EDITOR", where the shown file lives
// (cut at its start when narrow), "*" over unsaved editor text, and in the viewer the archive
// badge and the frame of an animation. A click focuses the pane; a right click also offers
// copying the file's full path or name.
#pragma once

#include "Models/PaneMode.h"
#include "Views/CallbackMenu.h"
#include "Views/PaneHeaderRow.h"

#include <QWidget>
#include <functional>
#include <optional>

class AppState;

class EditorPaneHeader : public QWidget {
    Q_OBJECT
public:
    EditorPaneHeader(AppState &state, PaneSide side, std::function<bool()> isEditing,
                     std::function<void()> onClick, QWidget *parent = nullptr);

    // The path text shown: an FTP path as stored, a local one with its folder's display path.
    std::optional<QString> presentedHeaderPath() const;
    // Puts the stored full path, or the item's name, on the clipboard; nothing without a file.
    void copyViewerTitle(bool fullPath);
    QList<MenuEntry> menuEntries();

    // The pieces left to right: title, path (or "(no file)"), the dirty mark; then the badge and
    // the frame label against the right edge.
    QList<PaneHeaderRow::Piece> leadingPieces() const;
    QList<PaneHeaderRow::Piece> trailingPieces() const;
    QList<PaneHeaderRow::Placed> layoutPieces() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Face {
        std::optional<QString> url;
        std::optional<QString> headerPath;
        bool isDirty = false;
        bool fromZip = false;
        std::optional<QString> zipArchive;
        std::optional<QString> frameLabel;
    };
    Face face() const;
    bool isActive() const;
    QString nameOf(const QString &localPath) const;

    AppState &m_state;
    PaneSide m_side;
    std::function<bool()> m_isEditing;
    std::function<void()> m_onClick;
    // The item's shown name for a path, kept while the path and the name settings stay.
    mutable QString m_nameKey;
    mutable QString m_name;
};
