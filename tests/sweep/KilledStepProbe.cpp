// One step of the program that writes under an item's own name where the folder refuses renames,
// for the tests that kill it at its system calls: "extract ARCHIVE DESTINATION" (U),
// "extract-item ARCHIVE ENTRY 0|1 NAME FOLDER" (C of a member out of an archive, 1 for a folder),
// "move-out ARCHIVE ENTRY 0|1 NAME FOLDER" (M of a member out of a ZIP: copied, then taken out),
// "compress ARCHIVE ITEM" (Z of one item into a new archive), "copy SOURCE TARGET" and "move
// SOURCE TARGET" (the local copy engine), "copy-each FOLDER SOURCE…" and "move-each FOLDER
// SOURCE…" (a batch of them into one folder) and "save PATH TEXT" (the editor's save); "leave-part FOLDER" makes an unfinished
// copy there as the copy engine does, says its name and is killed, as a run stopped midway. It looks up "/quorin-step-begins" right before the step and "/quorin-step-ends"
// right after it, names that exist nowhere, so that a trace tells the step's calls from those of
// the program's start. What it found of a stopped run and whether its writes went unrecorded it
// says in lines "note: " as the program says them. It exits with 0 once done, 1 with the error on
// a failure.
#include "Features/Archives/ArchiveMemberRemoval.h"
#include "Models/LocalPath.h"
#include "Models/UserError.h"
#include "Services/Archives/ArchiveExtraction.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Transfer/AtomicFileWrite.h"
#include "Services/Transfer/LocalTransfer.h"
#include "Services/Transfer/TransferSupport.h"
#include "Services/Transfer/UnfinishedItem.h"
#include "Services/Transfer/WrittenByBatch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QString>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const auto arg = [&](int i) { return args.value(i); };
    const QString mode = arg(0);
    int status = 0;
    ArchiveExtraction::Leftovers leftovers;
    // What the step found of a stopped run's, and whether its writes went unrecorded, said as the
    // program says them, however the step ends.
    const auto tell = qScopeGuard([&] {
        for (const QString &line : ArchiveExtraction::linesOf(leftovers))
            std::cout << "note: " << line.toStdString() << std::endl;
        if (const QString unrecorded = UnfinishedItem::unrecordedLine(); !unrecorded.isEmpty())
            std::cout << "note: " << unrecorded.toStdString() << std::endl;
    });
    ::access("/quorin-step-begins", F_OK);
    try {
        if (mode == "extract" && args.size() == 3) {
            ArchiveExtraction::extract(arg(1), arg(2), nullptr, nullptr, &leftovers);
        } else if ((mode == "extract-item" || mode == "move-out") && args.size() == 6) {
            const bool folder = arg(3) == "1";
            std::optional<ArchiveMemberRemoval::Taken> taken;
            if (mode == "move-out")
                taken = ArchiveMemberRemoval::take(ArchiveMemberRemoval::MemberIndex(arg(1)), arg(1), arg(2), arg(4));
            ArchiveExtraction::extractItem(arg(1), arg(2), folder, arg(4), arg(5), false, nullptr, nullptr, &leftovers);
            if (taken) {
                // As the queue of M takes the members out once the item is copied.
                taken->staying = ArchiveMemberRemoval::membersOf(leftovers.kept, arg(4),
                                                                 folder ? ArchiveService::normalizeInnerPath(arg(2)) : QString());
                ArchiveMemberRemoval::removeMoved({*taken});
            }
        } else if (mode == "compress" && args.size() == 3) {
            ZipArchiveService::WriteHooks hooks;
            hooks.helpers = 0;
            QStringList kept;
            hooks.kept = &kept;
            const auto tell = qScopeGuard([&] {
                for (const QString &name : kept)
                    std::cout << "kept: " << name.toStdString() << std::endl;
            });
            ZipArchiveService::compress({LocalPath::fromString(arg(2))}, LocalPath::fromString(arg(1)), hooks);
        } else if (mode == "save" && args.size() == 3) {
            const AtomicFileWrite::Written written = AtomicFileWrite::replace(arg(1).toUtf8(), arg(2).toUtf8());
            if (written.error) {
                std::cout << std::strerror(written.error) << std::endl;
                status = 1;
            }
        } else if (mode == "leave-part" && args.size() == 2) {
            const int folder = ::open(arg(1).toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            QByteArray name;
            UniqueFd held;
            if (folder < 0 || TransferNames::createHeld(folder, name, held, [&](const char *candidate) {
                    return ::openat(folder, candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                }) != 0)
                return 1;
            ::write(held.get(), "part", 4);
            WriteJournal::noteTemporary(folder, name);
            std::cout << name.toStdString() << std::endl;
            ::raise(SIGKILL);
        } else if ((mode == "copy-each" || mode == "move-each") && args.size() >= 3) {
            // One batch, as the queue runs it: what an earlier item put at its target stays, and a
            // target that stands already is skipped, as the user answers for all; a source that
            // is gone (moved by an earlier run) is no longer among those chosen.
            WrittenByBatch written;
            LocalTransfer::Hooks hooks;
            hooks.written = &written;
            hooks.leftOut = [](const QString &line) { std::cout << "note: " << line.toStdString() << std::endl; };
            const auto transfer = mode == "copy-each" ? LocalTransfer::copy : LocalTransfer::move;
            for (const QString &source : args.mid(2))
                if (QFileInfo::exists(source) &&
                    transfer(LocalPath::fromString(source), LocalPath::fromString(arg(1) + "/" + QFileInfo(source).fileName()),
                             false, hooks) != LocalTransfer::Outcome::done)
                    std::cout << "skipped" << std::endl;
        } else if ((mode == "copy" || mode == "move") && args.size() == 3) {
            LocalTransfer::Hooks hooks;
            hooks.leftOut = [](const QString &line) { std::cout << "note: " << line.toStdString() << std::endl; };
            const auto transfer = mode == "copy" ? LocalTransfer::copy : LocalTransfer::move;
            if (transfer(LocalPath::fromString(arg(1)), LocalPath::fromString(arg(2)), false, hooks) !=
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
