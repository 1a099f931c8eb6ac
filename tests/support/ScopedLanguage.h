// Sets the user's preferred languages (as the desktop's LANGUAGE does) for the life of the
// fixture: the text decoding tries the legacy code pages of those languages first.
#pragma once

#include <QByteArray>
#include <QtGlobal>

class ScopedLanguage {
public:
    explicit ScopedLanguage(const char *languages)
        : m_saved(qgetenv("LANGUAGE")), m_wasSet(qEnvironmentVariableIsSet("LANGUAGE"))
    {
        qputenv("LANGUAGE", languages);
    }
    ~ScopedLanguage()
    {
        if (m_wasSet)
            qputenv("LANGUAGE", m_saved);
        else
            qunsetenv("LANGUAGE");
    }
    ScopedLanguage(const ScopedLanguage &) = delete;
    ScopedLanguage &operator=(const ScopedLanguage &) = delete;

private:
    QByteArray m_saved;
    bool m_wasSet;
};
