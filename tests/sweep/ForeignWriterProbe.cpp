// A run of the program in a pid namespace of its own, for the core tests of the sweeps of
// leftovers: it makes its private temporary folder with a viewer's copy in it, then rewrites the
// archive it is given without the member "b.txt", stopping before the first member it writes
// until a line comes on its input. It prints "writing" when it stops, then "done" or the error.
#include "Models/LocalPath.h"
#include "Models/UserError.h"
#include "Platform/PrivateTempFolder.h"
#include "Services/Archives/ZipArchiveWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <iostream>
#include <string>
#include <utility>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    try {
        const QString copy = PrivateTempFolder::createFile(PrivateTempFolder::folder(QStringLiteral("Quorin-archive")),
                                                           QStringLiteral("viewer-copy.txt"), "shown");
        bool stopped = false;
        ZipArchiveService::WriteHooks hooks;
        hooks.helpers = 0;
        hooks.beforeMember = [&](const QString &) {
            if (std::exchange(stopped, true))
                return;
            std::cout << "writing" << std::endl;
            std::string line;
            std::getline(std::cin, line);
        };
        ZipArchiveService::rewrite(LocalPath::fromString(QString::fromLocal8Bit(argv[1])), {QStringLiteral("b.txt")}, {},
                                   hooks);
        if (!QFile::exists(copy)) {
            std::cout << "the viewer's copy is gone" << std::endl;
            return 1;
        }
        std::cout << "done" << std::endl;
    } catch (const UserError &error) {
        std::cout << error.message().toStdString() << std::endl;
        return 1;
    }
    return 0;
}
