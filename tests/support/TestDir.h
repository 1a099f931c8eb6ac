// A temporary folder that tests fill with files, folders, links, modes and dates; removed with
// the fixture. Every helper takes a path relative to the folder and creates missing parents.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <sys/types.h>

class TestDir {
public:
    TestDir();
    // A folder inside `parent` rather than the system's temporary folder; check isValid().
    explicit TestDir(const QString &parent);
    // Removes the folder through its bytes: Qt's own removal skips names that are not UTF-8.
    ~TestDir();
    bool isValid() const { return m_dir.isValid(); }

    // The folder's standardized absolute path.
    QString path() const { return m_path; }
    QString operator()(const QString &relative) const { return absolute(relative); }
    QString absolute(const QString &relative) const;

    QString file(const QString &relative, const QByteArray &content = {});
    QString folder(const QString &relative);
    QString symlink(const QString &relative, const QString &target);
    QString fifo(const QString &relative);

    void setMode(const QString &relative, mode_t mode);
    // Sets the modification (and access) time without following a symlink.
    void setModificationTime(const QString &relative, const QDateTime &time);

    QByteArray read(const QString &relative) const;
    bool exists(const QString &relative) const; // lstat: a dangling link exists

    // The same by the exact bytes of the relative path, through plain system calls, for names
    // that are not UTF-8. Each returns the path as the program decodes it (Paths::fromNative).
    QByteArray native(const QByteArray &relative) const;
    QString rawFile(const QByteArray &relative, const QByteArray &content = {});
    QString rawFolder(const QByteArray &relative);
    QString rawSymlink(const QByteArray &relative, const QByteArray &target);
    QByteArray rawRead(const QByteArray &relative) const;
    bool rawExists(const QByteArray &relative) const;
    // The names in a folder, as bytes, sorted.
    QList<QByteArray> rawNames(const QByteArray &relative = {}) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};
