// One step of the program that writes under an item's own name where the folder refuses renames,
// for the tests that kill it at its system calls: "extract ARCHIVE DESTINATION" (U),
// "extract-item ARCHIVE ENTRY 0|1 NAME FOLDER" (C of a member out of an archive, 1 for a folder),
// "compress ARCHIVE ITEM" (Z of one item into a new archive) and "copy SOURCE TARGET" (the local
// copy engine). It looks up "/quorin-step-begins" right before the step and "/quorin-step-ends"
// right after it, names that exist nowhere, so that a trace tells the step's calls from those of
// the program's start. It exits with 0 once done, 1 with the error on a failure.
#include "Models/LocalPath.h"
#include "Models/UserError.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Transfer/LocalTransfer.h"

#include <QCoreApplication>
#include <QString>
#include <iostream>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const auto arg = [&](int i) { return args.value(i); };
    const QString mode = arg(0);
    int status = 0;
    ::access("/quorin-step-begins", F_OK);
    try {
        if (mode == "extract" && args.size() == 3) {
            QStringList redone;
            ArchiveExtraction::extract(arg(1), arg(2), nullptr, nullptr, &redone);
            for (const QString &name : redone)
                std::cout << "redone: " << name.toStdString() << std::endl;
        } else if (mode == "extract-item" && args.size() == 6) {
            ArchiveExtraction::extractItem(arg(1), arg(2), arg(3) == "1", arg(4), arg(5), false);
        } else if (mode == "compress" && args.size() == 3) {
            ZipArchiveService::WriteHooks hooks;
            hooks.helpers = 0;
            ZipArchiveService::compress({LocalPath::fromString(arg(2))}, LocalPath::fromString(arg(1)), hooks);
        } else if (mode == "copy" && args.size() == 3) {
            if (LocalTransfer::copy(LocalPath::fromString(arg(1)), LocalPath::fromString(arg(2)), false, {}) !=
                LocalTransfer::Outcome::done) {
                std::cout << "skipped" << std::endl;
                status = 1;
            }
        } else {
            return 2;
        }
    } catch (const UserError &error) {
        std::cout << error.message().toStdString() << std::endl;
        status = 1;
    } catch (const std::exception &error) {
        std::cout << error.what() << std::endl;
        status = 1;
    }
    ::access("/quorin-step-ends", F_OK);
    return status;
}
