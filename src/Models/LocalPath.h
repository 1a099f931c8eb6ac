// An absolute, lexically cleaned path of a local item, checked when it is made: the type every
// service that changes the disk takes, so that an empty or relative text can never reach one.
#pragma once

#include <QByteArray>
#include <QString>

class LocalPath {
public:
    // Throws FileSystemError (invalidPath) for "", a relative path or one holding a NUL.
    static LocalPath fromString(const QString &path);
    // The same from the bytes a system call gave.
    static LocalPath fromNative(const QByteArray &bytes);

    // The item of that name in this folder. Throws FileSystemError (invalidName) for "", ".",
    // "..", a name holding "/" or NUL, and so for every absolute name.
    LocalPath child(const QString &name) const;
    // The folder that holds the item; the root's parent is the root.
    LocalPath parent() const;
    // The item's name; "/" for the root.
    QString lastComponent() const;
    bool isRoot() const { return m_path.size() == 1; }

    // The path as the program keeps and compares it (see Paths::fromNative).
    const QString &path() const { return m_path; }
    // The exact bytes of the path on disk, for system calls.
    QByteArray native() const;

    bool operator==(const LocalPath &) const = default;

private:
    explicit LocalPath(QString cleanPath) : m_path(std::move(cleanPath)) {}

    QString m_path;
};
