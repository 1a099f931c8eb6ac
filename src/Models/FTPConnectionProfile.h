// A saved FTP or FTPS connection: the server, the account and the folder a connection starts in.
// Its password is never part of it: that lives in the secret store, one per server account.
#pragma once

#include "Models/FTPDirectoryLocation.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

struct FTPConnectionProfile {
    QUuid id;
    QString host;
    int port = 21;
    QString user;
    bool useExplicitTLS = false;
    bool usePassive = true;
    QString initialPath = QStringLiteral("/");

    bool operator==(const FTPConnectionProfile &) const = default;

    // The row of the connect prompt: "[user@]host:port", then two spaces and the folder when one is set.
    QString listLabel() const;
    // "user@host", or the host alone without a user name.
    QString volumeLabel() const { return user.isEmpty() ? host : user + QLatin1Char('@') + host; }
    // A folder of this profile's server.
    FTPDirectoryLocation location(const QString &path) const
    {
        return {id, host, port, user, useExplicitTLS, usePassive, FTPDirectoryLocation::normalizePath(path)};
    }

    // The stored form: one JSON object with the keys "id" (upper-case hyphenated UUID), "host",
    // "port", "user", "useExplicitTLS", "usePassive" and "initialPath".
    QJsonObject toJson() const;
    // Every key is required and typed; keys of a later version are ignored.
    static std::optional<FTPConnectionProfile> fromJson(const QJsonValue &value);
};

namespace FTPConnectionProfiles {
// The stored list: a JSON array of profile objects, in the order given.
QJsonArray toJson(const QList<FTPConnectionProfile> &profiles);
// All or nothing: one element that does not read makes the whole list unreadable, so that a
// damaged list is never saved back with profiles missing.
std::optional<QList<FTPConnectionProfile>> fromJson(const QJsonValue &value);
// Profile order: host, then user (both as file names compare: case-insensitive, digit runs by
// value), then port; profiles equal in all three keep their order.
QList<FTPConnectionProfile> sorted(QList<FTPConnectionProfile> profiles);
// A stored port: a whole number in the range of int; none for anything else.
std::optional<int> portFromJson(const QJsonValue &value);
} // namespace FTPConnectionProfiles
