// The base of every error a service throws: it carries the message the user sees.
// AppState operations catch it at their boundary and show the message.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class UserError : public std::exception {
public:
    explicit UserError(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    // The message begins with the item it is about: a queue that names each failed item puts
    // no name of its own before it.
    bool namesItem() const { return m_namesItem; }

protected:
    void setNamesItem() { m_namesItem = true; }

private:
    QString m_message;
    QByteArray m_utf8;
    bool m_namesItem = false;
};
