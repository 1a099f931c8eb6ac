/*
 * Builds the menu bar once and keeps its titles in step with the state. Menus and actions are
 * created untitled and stored under a key in m_menus and m_actions; retitle then writes the texts,
 * once at the end of the constructor and again on each anyChanged signal. A key starting with
 * "menu." is also the key of its translation, while languages, themes and font sizes get a tick at
 * the current choice.
 */
#include "app/AppMenus.h"

#include "Features/Editor/Editor.h"
#include "Features/FileSearch/FileSearch.h"
#include "Features/Ftp/Ftp.h"
#include "State/AppState.h"
#include "Theme/ColorTheme.h"
#include "app/AppTerminationGate.h"

#include <QAction>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <cmath>

namespace {
// Sizes are keyed by whole points, 13.0 as "font.13". Two choices rounding to the same number
// would share a key, and the later action would replace the earlier one in the map.
QString fontKey(double size) { return QStringLiteral("font.%1").arg(int(std::lround(size))); }
} // namespace

AppMenus::AppMenus(AppState &state, QMenuBar *bar, QObject *parent)
    : QObject(parent), m_state(state)
{
    // The actions capture this pointer by value, so the state must outlive this object.
    AppState *s = &state;
    const QKeySequence none;

    QMenu *file = addMenu(bar, QStringLiteral("menu.file_menu"));
    addCommand(file, QStringLiteral("menu.ftp"), none, [s] { s->ftp().beginFtpConnectPrompt(); });
    file->addSeparator();
    addCommand(file, QStringLiteral("menu.save"), QKeySequence(Qt::CTRL | Qt::Key_S), [s] { s->editor().saveEditor(); });
    file->addSeparator();
    QAction *quit = addCommand(file, QStringLiteral("menu.quit"), QKeySequence(Qt::CTRL | Qt::Key_Q),
                               [] { AppTerminationGate::terminate(); });
    // On macOS the role moves the item to the application menu. It is set outright because the
    // title, still empty here and later translated, gives Qt nothing dependable to recognise it
    // by.
    quit->setMenuRole(QAction::QuitRole);

    QMenu *edit = addMenu(bar, QStringLiteral("menu.edit_menu"));
    addCommand(edit, QStringLiteral("menu.search_files"), QKeySequence(Qt::CTRL | Qt::Key_F), [s] { s->fileSearch().beginFileSearch(); });
    addCommand(edit, QStringLiteral("menu.right_editor"), QKeySequence(Qt::CTRL | Qt::Key_E), [s] { s->editor().enterEditorMode(); });

    QMenu *view = addMenu(bar, QStringLiteral("menu.view_menu"));
    addCommand(view, QStringLiteral("menu.layout_viewer"), QKeySequence(Qt::CTRL | Qt::Key_1),
               [s] { s->requestLayoutMode(LayoutMode::filerViewer); });
    addCommand(view, QStringLiteral("menu.layout_dual"), QKeySequence(Qt::CTRL | Qt::Key_2),
               [s] { s->requestLayoutMode(LayoutMode::dualFiler); });
    // Does the same as menu.layout_dual but has its own title and shortcut, hence its own key.
    addCommand(view, QStringLiteral("menu.right_filer"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
               [s] { s->requestLayoutMode(LayoutMode::dualFiler); });
    addCommand(view, QStringLiteral("menu.toggle_right"), none, [s] { s->toggleRightMode(); });
    view->addSeparator();
    // Refreshes the focused filer, or the left one when no filer has the focus.
    addCommand(view, QStringLiteral("menu.refresh"), QKeySequence(Qt::CTRL | Qt::Key_R),
               [s] { s->refresh(s->focusedFilerSide().value_or(PaneSide::left), true, true); });
    addCommand(view, QStringLiteral("menu.refresh_all"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
               [s] { s->refreshAllFilers(true); });
    view->addSeparator();

    // addMenu works on the bar only, so a submenu is stored by hand; without that retitle would
    // leave it untitled.
    QMenu *languages = view->addMenu(QString());
    m_menus.insert(QStringLiteral("menu.language"), languages);
    for (AppLanguage language : AppLanguages::all)
        addCommand(languages, QStringLiteral("language.") + AppLanguages::rawValue(language), none,
                   [s, language] { s->setAppLanguage(language); });
    QMenu *themes = view->addMenu(QString());
    m_menus.insert(QStringLiteral("menu.color_theme"), themes);
    for (ColorTheme theme : ColorThemes::all)
        addCommand(themes, QStringLiteral("theme.") + ColorThemes::rawValue(theme), none, [s, theme] { s->setColorTheme(theme); });
    QMenu *sizes = view->addMenu(QString());
    m_menus.insert(QStringLiteral("menu.font_size"), sizes);
    for (double size : DOSTheme::fontSizeChoices())
        addCommand(sizes, fontKey(size), none, [s, size] { s->setUiFontSize(size); });

    QMenu *help = addMenu(bar, QStringLiteral("menu.help_menu"));
    addCommand(help, QStringLiteral("menu.website"), none, [this] { openWebsite(); });

    // Must come after the last addCommand, as retitle looks up an action for each language, theme
    // and size and uses it unchecked.
    retitle();
    connect(&state, &AppState::anyChanged, this, &AppMenus::retitle);
}

QMenu *AppMenus::addMenu(QMenuBar *bar, const QString &key)
{
    QMenu *menu = bar->addMenu(QString());
    m_menus.insert(key, menu);
    return menu;
}

QAction *AppMenus::addCommand(QMenu *menu, const QString &key, const QKeySequence &shortcut, std::function<void()> action)
{
    QAction *item = menu->addAction(QString());
    item->setShortcut(shortcut);
    // With this object as context, the connection ends when it is destroyed. The lambda also drops
    // the checked flag that triggered carries.
    connect(item, &QAction::triggered, this, [action = std::move(action)] { action(); });
    m_actions.insert(key, item);
    return item;
}

QString AppMenus::markedTitle(bool current, const QString &rest)
{
    // Four spaces stand in for the tick and its space, to keep the names roughly in line.
    return (current ? QStringLiteral("\u2713 ") : QStringLiteral("    ")) + rest;
}

std::optional<QUrl> AppMenus::websiteUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // The scheme is required because a bare host name parses as a valid relative path, which is no
    // address to open.
    if (text.trimmed().isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

void AppMenus::openWebsite()
{
    // The address is a translated text, so it can differ by language; one that is not a full URL
    // opens nothing.
    if (const auto url = websiteUrl(m_state.localized(QStringLiteral("menu.website_url"))))
        QDesktopServices::openUrl(*url);
}

void AppMenus::retitle()
{
    for (auto it = m_menus.begin(); it != m_menus.end(); ++it)
        it.value()->setTitle(m_state.localized(it.key()));
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
        // The other keys are skipped here because their titles need the mark, which the loops
        // below add.
        if (it.key().startsWith(QLatin1String("menu.")))
            it.value()->setText(m_state.localized(it.key()));
    }
    // These loops must run over the same lists as the constructor's, or action() is asked for a
    // key that was never stored.
    for (AppLanguage language : AppLanguages::all)
        action(QStringLiteral("language.") + AppLanguages::rawValue(language))
            ->setText(markedTitle(language == m_state.appLanguage(), AppLanguages::menuLabel(language)));
    for (ColorTheme theme : ColorThemes::all) {
        const QString raw = ColorThemes::rawValue(theme);
        action(QStringLiteral("theme.") + raw)
            ->setText(markedTitle(theme == m_state.colorTheme(), m_state.localized(QStringLiteral("theme.") + raw)));
    }
    // The sizes are doubles, so near equality counts: 13.04 still ticks 13, while 13.5 does not.
    for (double size : DOSTheme::fontSizeChoices())
        action(fontKey(size))->setText(markedTitle(std::abs(size - m_state.uiFontSize()) < 0.1,
                                                   QStringLiteral("%1 pt").arg(int(std::lround(size)))));
}
