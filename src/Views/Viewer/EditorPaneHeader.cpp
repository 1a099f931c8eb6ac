/*
 * Builds a pane's title bar out of text pieces taken from either the editor's or the viewer's
 * state, as the isEditing function decides. face brings both sources into one form, and the path,
 * the copy actions and the pieces are all derived from it. Since it is asked again each time, only
 * the looked-up item name is cached. Painting goes from the leading and trailing pieces through
 * the layout to the row painter, with the animation glyph drawn last.
 */
#include "Views/Viewer/EditorPaneHeader.h"

#include "Features/Editor/Editor.h"
#include "Features/Viewer/Viewer.h"
#include "Models/FileEntry.h"
#include "Models/FilerLocation.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Services/Archives/ArchiveService.h"
#include "Services/Listing/FileSystemPosix.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosText.h"
#include "Views/Viewer/PageFlipGlyph.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The page-flip glyph before the frame of an animation.
constexpr double frameGlyphSize = 14;

bool isRemote(const QString &path)
{
    return path.startsWith(QLatin1String("ftp://")) || path.startsWith(QLatin1String("ftps://"));
}

QString archiveBadge(const std::optional<QString> &archive)
{
    // A missing archive path and a format the service does not know both end in the general badge.
    const auto format = archive ? ArchiveService::format(*archive) : std::nullopt;
    if (!format)
        return QStringLiteral("ARCH");
    switch (*format) {
    case ArchiveFormat::zip: return QStringLiteral("ZIP");
    case ArchiveFormat::tar: return QStringLiteral("TAR");
    case ArchiveFormat::tarGz: return QStringLiteral("TGZ");
    case ArchiveFormat::lha: return QStringLiteral("LZH");
    }
    return QStringLiteral("ARCH");
}
} // namespace

// Both functions are called without a check, isEditing already when the pieces are built, so
// neither may be empty.
EditorPaneHeader::EditorPaneHeader(AppState &state, PaneSide side, std::function<bool()> isEditing,
                                   std::function<void()> onClick, QWidget *parent)
    : QWidget(parent), m_state(state), m_side(side), m_isEditing(std::move(isEditing)), m_onClick(std::move(onClick))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize EditorPaneHeader::sizeHint() const
{
    return {200, DosText::lineHeight(font()) + 2 * DOSPaneHeader::verticalPadding};
}

QSize EditorPaneHeader::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

bool EditorPaneHeader::isActive() const
{
    return m_state.focusedSide() == m_side;
}

EditorPaneHeader::Face EditorPaneHeader::face() const
{
    if (m_isEditing()) {
        const DualEditorFace editor = m_state.editor().editorFace(m_side);
        // The editor has no archive or animation to show, so those fields stay empty.
        return {editor.url, editor.headerPath, editor.isDirty, false, std::nullopt, std::nullopt};
    }
    const DualViewerFace viewer = m_state.viewer().viewerFace(m_side);
    Face out{viewer.url, viewer.headerPath, false, viewer.fromZip, viewer.zipArchive, std::nullopt};
    if (viewer.animatedInfo)
        out.frameLabel = tr("%1 %2/%3")
                             .arg(viewer.animatedInfo->formatLabel)
                             .arg(viewer.animatedFrame + 1)
                             .arg(viewer.animatedInfo->frameCount);
    return out;
}

QString EditorPaneHeader::nameOf(const QString &localPath) const
{
    const bool localized = m_state.showLocalizedNames(), all = m_state.showAllFileExtensions();
    // The key holds everything the name is made from here, so a changed setting leads to a new
    // lookup as well as a changed path. The path comes last, so a "|" inside it cannot be mistaken
    // for a separator.
    const QString key = QStringLiteral("%1|%2|%3").arg(localized).arg(all).arg(localPath);
    if (key != m_nameKey) {
        m_nameKey = key;
        m_name = FileSystemPosix::iconPreviewName(localPath, localized, all);
    }
    return m_name;
}

std::optional<QString> EditorPaneHeader::presentedHeaderPath() const
{
    const std::optional<QString> stored = face().headerPath;
    if (!stored || stored->isEmpty())
        return std::nullopt;
    // Remote addresses leave before the path functions and the file system lookup, which are meant
    // for local paths.
    if (isRemote(*stored))
        return *stored;
    const QString path = Paths::standardized(*stored);
    // The root has no last component to name, so it is shown as it is.
    if (path == QLatin1String("/"))
        return path;
    const QString name = nameOf(path);
    const QString folder = FilerLocation::directory(Paths::deletingLastComponent(path))
                               .displayPath(m_state.showLocalizedNames(), m_state.showAllFileExtensions());
    // A root folder already ends in the slash: "/" and "notes" give "/notes" and not "//notes".
    return folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
}

void EditorPaneHeader::copyViewerTitle(bool fullPath)
{
    const std::optional<QString> stored = face().headerPath;
    if (!stored || stored->isEmpty())
        return;
    // The full path is copied as stored, not in the display form the title shows. The name of a
    // local file is the shown one, so it follows the settings for localized names and extensions.
    QString text = *stored;
    if (!fullPath)
        text = isRemote(*stored) ? Paths::lastComponent(*stored) : nameOf(Paths::standardized(*stored));
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QList<MenuEntry> EditorPaneHeader::menuEntries()
{
    const std::optional<QString> stored = face().headerPath;
    // The entries are enabled by the file shown when the menu is built; copyViewerTitle looks
    // again when one is chosen, as the file may have gone by then.
    const bool enabled = stored && !stored->isEmpty();
    return {{QStringLiteral("menu.copy_full_path"), m_state.localized(QStringLiteral("menu.copy_full_path")), enabled,
             [this] { copyViewerTitle(true); }},
            {QStringLiteral("menu.copy_name"), m_state.localized(QStringLiteral("menu.copy_name")), enabled,
             [this] { copyViewerTitle(false); }}};
}

QList<PaneHeaderRow::Piece> EditorPaneHeader::leadingPieces() const
{
    const bool editing = m_isEditing();
    QList<PaneHeaderRow::Piece> pieces{{editing ? tr("EDITOR") : tr("VIEWER"), PaneTitleRole::title(), 1}};
    // Either branch puts its text second, right after the title. The dirty mark needs a path, so
    // an editor without one shows none.
    if (const auto path = presentedHeaderPath()) {
        pieces.append({VisibleText::line(*path), PaneTitleRole::foreground(), 0});
        if (editing && face().isDirty)
            pieces.append({tr("*"), PaneTitleRole::accent(), 0});
    } else {
        pieces.append({tr("(no file)"), PaneTitleRole::other(DOSTheme::dim()), 0});
    }
    return pieces;
}

QList<PaneHeaderRow::Piece> EditorPaneHeader::trailingPieces() const
{
    QList<PaneHeaderRow::Piece> pieces;
    // The right side stays empty while editing and while the viewer has no file.
    if (m_isEditing())
        return pieces;
    const Face f = face();
    if (!f.url)
        return pieces;
    if (f.fromZip)
        pieces.append({archiveBadge(f.zipArchive), PaneTitleRole::other(DOSTheme::dim()), 0});
    if (f.frameLabel)
        pieces.append({*f.frameLabel, PaneTitleRole::accent(), 0, frameGlyphSize});
    return pieces;
}

QList<PaneHeaderRow::Placed> EditorPaneHeader::layoutPieces() const
{
    return PaneHeaderRow::layout(leadingPieces(), 1, trailingPieces(), width(), font(), isActive());
}

void EditorPaneHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QList<PaneHeaderRow::Placed> placed = layoutPieces();
    // The pieces are built again in the order in which the layout received them, leading before
    // trailing. Both builds read the same state within one paint.
    PaneHeaderRow::paint(p, rect(), leadingPieces() + trailingPieces(), placed, isActive(), m_state.layoutMode);
    for (const PaneHeaderRow::Placed &piece : placed)
        if (!piece.glyphRect.isEmpty())
            PageFlipGlyph::paint(p, piece.glyphRect);
}

void EditorPaneHeader::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    // The click function runs before the menu is built, so the entries reflect whatever state it
    // leaves behind.
    m_onClick();
    if (event->button() == Qt::RightButton)
        CallbackMenu::popUp(menuEntries(), event->globalPosition().toPoint(), this);
}
