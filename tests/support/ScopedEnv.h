// Sets an environment variable for the life of the guard and puts back what was there; and a
// temporary HOME whose data home holds the freedesktop Trash.
#pragma once

#include "TestDir.h"

#include <QByteArray>
#include <QtGlobal>

class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_saved(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv() { m_had ? qputenv(m_name.constData(), m_saved) : qunsetenv(m_name.constData()); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    QByteArray m_name, m_saved;
    bool m_had;
};

class ScopedTrashHome {
public:
    // Whether an item of that name is in the Trash's files/, and its .trashinfo record.
    bool holds(const QByteArray &name) const { return home.rawExists("share/Trash/files/" + name); }
    QByteArray info(const QByteArray &name) const { return home.rawRead("share/Trash/info/" + name + ".trashinfo"); }

    TestDir home;

private:
    ScopedEnv m_home{"HOME", home.native({})};
    ScopedEnv m_data{"XDG_DATA_HOME", home.native("share")};
};
