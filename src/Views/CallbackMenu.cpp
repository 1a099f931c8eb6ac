#include "Views/CallbackMenu.h"

#include "Theme/ColorTheme.h"
#include "Theme/Widgets/DosMenuStyle.h"

#include <QPointer>

CallbackMenu::CallbackMenu(QWidget *parent)
    : QMenu(parent)
{
    setStyleSheet(DosMenuStyle::styleSheet());
    setFont(DOSTheme::font());
}

void CallbackMenu::addItem(const QString &title, bool enabled, std::function<void()> action)
{
    QAction *item = addAction(title);
    item->setEnabled(enabled);
    connect(item, &QAction::triggered, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void CallbackMenu::addEntries(const QList<MenuEntry> &entries)
{
    for (const MenuEntry &e : entries) {
        if (e.isSeparator())
            addSeparator();
        else
            addItem(e.title, e.enabled, e.action);
    }
}

void CallbackMenu::popUp(const QList<MenuEntry> &entries, const QPoint &globalPosition, QWidget *parent)
{
    if (entries.isEmpty())
        return;
    // On the heap: the view it was opened from may be rebuilt while the menu runs its own event
    // loop, and takes its child menu with it.
    QPointer<CallbackMenu> menu = new CallbackMenu(parent);
    menu->addEntries(entries);
    menu->exec(globalPosition);
    delete menu.data();
}
