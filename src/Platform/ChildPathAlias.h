// A path that a child program can be handed as an argument or working folder. Qt passes a child
// its arguments as UTF-8 text, which cannot carry a name's bytes that are not UTF-8: such a
// path is handed over as a symbolic link with a plain name, in a private temporary folder that
// lives as long as this object.
#pragma once

#include <QString>
#include <memory>

class QTemporaryDir;

class ChildPathAlias {
public:
    explicit ChildPathAlias(const QString &path);
    ~ChildPathAlias();
    ChildPathAlias(const ChildPathAlias &) = delete;
    ChildPathAlias &operator=(const ChildPathAlias &) = delete;

    // The path itself when it is plain text, else the link to it; empty when no link could be
    // made (the child must then not be started with it).
    const QString &path() const { return m_path; }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};
