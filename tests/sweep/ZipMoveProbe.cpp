// M of files into a ZIP as the window runs it, for the tests that kill it at its system calls:
// "ZIP SOURCE…" moves the files (all in one folder) into the ZIP's top folder, their Trash being
// the one HOME and XDG_DATA_HOME lead to. It looks up "/quorin-step-begins" right before the batch
// and "/quorin-step-ends" right after it, names that exist nowhere, so that a trace tells the
// batch's calls from those of the program's start; it saves no settings, so that its only
// renames are the batch's. It exits with 0 once the batch has ended
// without an error, 1 with the error or the question it asked.
#include "Features/FileOperations/FileOperations.h"
#include "Models/Paths.h"
#include "Platform/JobRuntime.h"
#include "Platform/SettingsStore.h"
#include "State/AppState.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <iostream>
#include <unistd.h>

namespace {

void untilListed(AppState &state, PaneSide side)
{
    QEventLoop loop;
    QObject::connect(&state, &AppState::anyChanged, &loop, [&] {
        if (!state.isReading(side))
            loop.quit();
    });
    if (state.isReading(side))
        loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    const QString archive = QFileInfo(args[0]).absoluteFilePath();
    const QString folder = QFileInfo(args[1]).absolutePath();
    // Settings kept in memory: the program's only renames then are the batch's own.
    SettingsStore::replaceShared(std::make_shared<SettingsStore>());
    int status = 0;
    {
        AppState state;
        state.setAppLanguage(AppLanguage::english);
        state.applyLayoutMode(LayoutMode::dualFiler);
        state.navigate(FilerLocation::directory(folder), PaneSide::left);
        state.navigate(FilerLocation::zip(archive, QString()), PaneSide::right);
        state.setFocusedSide(PaneSide::left);
        untilListed(state, PaneSide::left);
        untilListed(state, PaneSide::right);
        QSet<QString> keys;
        for (const QString &source : args.mid(1))
            keys << QFileInfo(source).absoluteFilePath();
        state.setTags(keys, PaneSide::left);
        ::access("/quorin-step-begins", F_OK);
        state.fileOperations().beginCopyMove(CopyMoveKind::move);
        state.handleDosDialogKey(std::nullopt, KeyCode::returnKey, false);
        FileOperations &operations = state.fileOperations();
        while (operations.pendingCopyMove->has_value() || (state.isTransferring() && !state.transferRevealPending())) {
            if (operations.hasCopyMoveConflict()) {
                std::cout << "asked" << std::endl;
                status = 1;
                break;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        ::access("/quorin-step-ends", F_OK);
        if (state.errorMessage->has_value()) {
            std::cout << state.errorMessage->value().toStdString() << std::endl;
            status = 1;
        }
    }
    Jobs::shutdown();
    return status;
}
