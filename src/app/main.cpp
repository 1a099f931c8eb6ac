#include "Models/AppLanguage.h"
#include "Theme/ColorTheme.h"
#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorin"));
    QApplication::setDesktopFileName(QStringLiteral("quorin"));

    DOSTheme::setCurrentTheme(ColorThemes::loadStored());

    MainWindow window;
    window.show();
    return app.exec();
}
