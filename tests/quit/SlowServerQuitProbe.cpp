// The application, quit through its quit gate while it waits on an FTP server: the core test starts
// it against a server that answers late and sends a line to its standard input once the work is
// under way. It ends as the program does, through its own end of run, and then returns from main,
// so that every static object goes and the leak check of the sanitizer build runs.
// Arguments: the server's port, the account's user and password, a folder, and what waits on the
// server: "list" (a pane lists the folder) or "mkdir" (a folder is made in it, a command given no
// cancel token). Exit status 0 when everything ended, 4 when the end had to leave something
// running.
#include "Features/Ftp/Ftp.h"
#include "MemorySecretStore.h"
#include "Platform/FTPCredentialStore.h"
#include "Platform/SettingsStore.h"
#include "State/AppState.h"
#include "app/AppTerminationGate.h"
#include "app/QuorinApp.h"
#include "app/RunEnd.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QUuid>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 6)
        return 2;
    int code = 0;
    bool stillRuns = false;
    {
        QApplication app(argc, argv);
        // Never the settings or the keyring of whoever runs the tests.
        QStandardPaths::setTestModeEnabled(true);
        SettingsStore::replaceShared(std::make_shared<SettingsStore>());
        QuorinApp quorin;
        quorin.show();
        AppState &state = quorin.state();
        state.ftp().setSecretStore(std::make_shared<MemorySecretStore>());

        FTPDirectoryLocation site;
        site.profileID = QUuid::createUuid();
        site.host = QStringLiteral("127.0.0.1");
        site.port = QString::fromLocal8Bit(argv[1]).toInt();
        site.user = QString::fromLocal8Bit(argv[2]);
        site.path = QString::fromLocal8Bit(argv[4]);
        if (!state.ftp().credentialStore().savePassword(QString::fromLocal8Bit(argv[3]),
                                                        FTPCredentialStore::account(site.host, site.port, site.user)))
            return 3;
        if (std::strcmp(argv[5], "mkdir") == 0)
            state.ftp().createRemoteItem(CreateItemKind::folder, site, site.path, QStringLiteral("made"));
        else
            state.navigate(FilerLocation::ftp(site), PaneSide::left);

        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &input, [&input] {
            input.setEnabled(false);
            AppTerminationGate::terminate();
        });
        code = app.exec();
        stillRuns = !RunEnd::finishBackgroundWork();
    }
    if (stillRuns) {
        std::fflush(nullptr);
        std::_Exit(4);
    }
    return code;
}
