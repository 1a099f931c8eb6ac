// A pop-up menu whose items run closures and whose enabled state is fixed when the item is
// made. Menus are described as plain entry lists first, so their contents can be checked
// without showing a menu.
#pragma once

#include <QList>
#include <QMenu>
#include <QString>
#include <functional>

struct MenuEntry {
    QString key;   // the localization key of the title; empty for a separator
    QString title; // already localized
    bool enabled = true;
    std::function<void()> action;

    bool isSeparator() const { return key.isEmpty(); }
    static MenuEntry separator() { return {}; }
};

class CallbackMenu : public QMenu {
    Q_OBJECT
public:
    explicit CallbackMenu(QWidget *parent = nullptr);

    void addItem(const QString &title, bool enabled, std::function<void()> action);
    void addEntries(const QList<MenuEntry> &entries);
    // Builds the menu from the entries and shows it at the global position; returns when it closed.
    static void popUp(const QList<MenuEntry> &entries, const QPoint &globalPosition, QWidget *parent);
};
