// A program that opens a connection to an FTP server and ends as the application does, through
// its own end of run: the core test reads in the server's log what the server was told.
// Arguments: the server's port, the account's user and password. Exit status 0 when everything
// ended, 4 when the end had to leave something running, 3 when the listing failed.
#include "Services/Ftp/FTPClient.h"
#include "app/RunEnd.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    bool stillRuns = false;
    {
        QCoreApplication app(argc, argv);
        if (argc < 4)
            return 2;
        FTPDirectoryLocation site;
        site.host = QStringLiteral("127.0.0.1");
        site.port = QString::fromLocal8Bit(argv[1]).toInt();
        site.user = QString::fromLocal8Bit(argv[2]);
        try {
            FTPClient::list(site, QString::fromLocal8Bit(argv[3]), true, FilerSortMode::name, false);
        } catch (const UserError &) {
            return 3;
        }
        stillRuns = !RunEnd::finishBackgroundWork();
    }
    if (stillRuns) {
        std::fflush(nullptr);
        std::_Exit(4);
    }
    return 0;
}
