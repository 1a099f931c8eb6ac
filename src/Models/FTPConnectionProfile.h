// A saved FTP or FTPS connection: the server, the account and the folder a connection starts in.
#pragma once

#include "Models/FTPDirectoryLocation.h"

#include <QString>
#include <QUuid>

struct FTPConnectionProfile {
    QUuid id;
    QString host;
    int port = 21;
    QString user;
    bool useExplicitTLS = false;
    bool usePassive = true;
    QString initialPath = QStringLiteral("/");

    bool operator==(const FTPConnectionProfile &) const = default;

    // "user@host", or the host alone without a user name.
    QString volumeLabel() const { return user.isEmpty() ? host : user + QLatin1Char('@') + host; }
    // A folder of this profile's server.
    FTPDirectoryLocation location(const QString &path) const
    {
        return {id, host, port, user, useExplicitTLS, usePassive, FTPDirectoryLocation::normalizePath(path)};
    }
};
