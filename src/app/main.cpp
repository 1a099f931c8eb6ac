#include "app/QuorinApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorin"));
    QApplication::setDesktopFileName(QStringLiteral("quorin"));

    QuorinApp quorin;
    quorin.show();
    return app.exec();
}
