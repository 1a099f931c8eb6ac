/*
 * Converts saved connections to and from JSON, builds their list label and sorts them. Reading is
 * strict: a profile is assembled after all its fields have passed their type checks, and the list
 * reader gives up at the first profile that fails. Writer and reader share the key constants
 * below, so both sides stay in step.
 */
#include "Models/FTPConnectionProfile.h"

#include "Models/FilerSortMode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// These strings are the stored format. Changing one makes existing records unreadable, because
// `fromJson` requires each key.
const QString idKey = QStringLiteral("id");
const QString hostKey = QStringLiteral("host");
const QString portKey = QStringLiteral("port");
const QString userKey = QStringLiteral("user");
const QString tlsKey = QStringLiteral("useExplicitTLS");
const QString passiveKey = QStringLiteral("usePassive");
const QString pathKey = QStringLiteral("initialPath");

// Only the 36-character hyphenated form, in either case: QUuid alone would also take braces.
std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != 36 || text.startsWith(QLatin1Char('{')))
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // A null result is also how QUuid reports text it cannot read; only the nil UUID's text is a real nil id.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace

std::optional<int> FTPConnectionProfiles::portFromJson(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range test has to come before the cast, since converting a double that does not fit into
    // an int is undefined. 21.0 passes as 21; 21.5 fails the whole-number test and 1e10 the upper
    // bound.
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

QString FTPConnectionProfile::listLabel() const
{
    // User "ann", host "files", port 21 and folder "/pub" give "ann@files:21  /pub". Unlike
    // `displayPath` of a location, the label shows port 21 too.
    QString label = user.isEmpty() ? QString() : user + QLatin1Char('@');
    label += host + QLatin1Char(':') + QString::number(port);
    if (!initialPath.isEmpty())
        label += QStringLiteral("  ") + initialPath;
    return label;
}

QJsonObject FTPConnectionProfile::toJson() const
{
    // QUuid writes lower-case digits; `toUpper` brings them to the stored form. `parseUuid` reads
    // either case.
    return QJsonObject{{idKey, id.toString(QUuid::WithoutBraces).toUpper()},
                       {hostKey, host},
                       {portKey, port},
                       {userKey, user},
                       {tlsKey, useExplicitTLS},
                       {passiveKey, usePassive},
                       {pathKey, initialPath}};
}

std::optional<FTPConnectionProfile> FTPConnectionProfile::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    // A missing key yields an undefined value, which is not a string either, so one test covers
    // both absence and a wrong type.
    for (const QString &key : {idKey, hostKey, userKey, pathKey})
        if (!o.value(key).isString())
            return std::nullopt;
    for (const QString &key : {tlsKey, passiveKey})
        if (!o.value(key).isBool())
            return std::nullopt;
    const auto id = parseUuid(o.value(idKey).toString());
    const auto port = FTPConnectionProfiles::portFromJson(o.value(portKey));
    if (!id || !port)
        return std::nullopt;
    FTPConnectionProfile p;
    p.id = *id;
    p.host = o.value(hostKey).toString();
    p.port = *port;
    p.user = o.value(userKey).toString();
    p.useExplicitTLS = o.value(tlsKey).toBool();
    p.usePassive = o.value(passiveKey).toBool();
    p.initialPath = o.value(pathKey).toString();
    return p;
}

namespace FTPConnectionProfiles {

QJsonArray toJson(const QList<FTPConnectionProfile> &profiles)
{
    QJsonArray array;
    for (const FTPConnectionProfile &p : profiles)
        array.append(p.toJson());
    return array;
}

std::optional<QList<FTPConnectionProfile>> fromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<FTPConnectionProfile> profiles;
    // An empty array gives an empty list, which callers can tell from the no-value result of an
    // unreadable one.
    for (const QJsonValue &element : value.toArray()) {
        auto profile = FTPConnectionProfile::fromJson(element);
        if (!profile)
            return std::nullopt;
        profiles.append(std::move(*profile));
    }
    return profiles;
}

// The list is taken by value, so the sort works on a copy and the caller's order stays as it was.
QList<FTPConnectionProfile> sorted(QList<FTPConnectionProfile> profiles)
{
    // A non-zero comparison decides at once; zero passes on to the next key. With equal host and
    // user, port 21 comes before 2121.
    std::stable_sort(profiles.begin(), profiles.end(), [](const FTPConnectionProfile &a, const FTPConnectionProfile &b) {
        if (const int byHost = FilerSortModes::compareNames(a.host, b.host))
            return byHost < 0;
        if (const int byUser = FilerSortModes::compareNames(a.user, b.user))
            return byUser < 0;
        return a.port < b.port;
    });
    return profiles;
}

} // namespace FTPConnectionProfiles
