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

private:
    QTemporaryDir m_dir;
    QString m_path;
};
