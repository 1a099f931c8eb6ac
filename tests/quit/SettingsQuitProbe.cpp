// A program that quits as the application does, with the process-wide settings store on its file:
// it writes one setting and returns from main, so that every static object is destroyed in the
// order the program's own exit destroys them. Run by the core tests, under the sanitizers too.
#include "Platform/SettingsStore.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    {
        QCoreApplication app(argc, argv);
        SettingsStore::shared().set(QStringLiteral("uiFontSize"), 15);
        if (!SettingsStore::shared().lastWriteError().isEmpty())
            return 3;
    }
    return 0;
}
