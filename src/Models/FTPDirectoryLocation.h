// One folder on an FTP or FTPS server, as a pane's location.
#pragma once

#include <QString>
#include <QUuid>
#include <optional>

struct FTPDirectoryLocation {
    QUuid profileID;
    QString host;
    int port = 21;
    QString user;
    bool useExplicitTLS = false;
    bool usePassive = true;
    QString path = QStringLiteral("/"); // normalized, "/" for the root

    bool operator==(const FTPDirectoryLocation &) const = default;

    // "ftp(s)://[user@]host[:port]path", the port only when it is not 21.
    QString displayPath() const;
    // The same for a path that counts from the folder the login lands in (as earlier versions
    // stored them): "~" and the path after the server, "ftp://host ~/pub", so that it never reads
    // as the path from the server's root that it is not.
    QString displayPathFromLoginFolder() const;
    std::optional<QString> parentPath() const;

    // Not trimmed; empty becomes "/"; a leading "/" is added when missing; trailing "/" go (the root stays "/").
    static QString normalizePath(const QString &path);
};
