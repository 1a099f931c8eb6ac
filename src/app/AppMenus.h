// The menu bar of the window. Every command calls the same state operation as its key; the
// titles follow the UI language, and the language, theme and font-size lists mark the choice
// that is current.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class AppState;
class QAction;
class QKeySequence;
class QMenu;
class QMenuBar;

class AppMenus : public QObject {
    Q_OBJECT
public:
    AppMenus(AppState &state, QMenuBar *bar, QObject *parent = nullptr);

    // A command by its localization key ("menu.refresh"), or a choice of the three lists by
    // "language.<raw value>", "theme.<raw value>" and "font.<size>".
    QAction *action(const QString &key) const { return m_actions.value(key); }
    QMenu *menu(const QString &key) const { return m_menus.value(key); }

    // Sets every title in the current language and moves the check marks.
    void retitle();

    // "✓ " before the current choice, four spaces before the others, so the texts line up.
    static QString markedTitle(bool current, const QString &rest);
    // The web page's address when the text is a valid URL.
    static std::optional<QUrl> websiteUrl(const QString &text);

private:
    QAction *addCommand(QMenu *menu, const QString &key, const QKeySequence &shortcut, std::function<void()> action);
    QMenu *addMenu(QMenuBar *bar, const QString &key);
    void openWebsite();

    AppState &m_state;
    QHash<QString, QAction *> m_actions;
    QHash<QString, QMenu *> m_menus;
};
