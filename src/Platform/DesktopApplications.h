// The desktop's applications (GIO's desktop entries): those that can open a file, the default
// one, opening a file with one, and starting an application itself. Files are handed over as
// file URIs, one argument each; no command line is ever built from a name or an Exec line here.
// Every function may block (it reads files, the desktop's database, or starts a process): call
// them off the main thread.
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace DesktopApplications {

struct Application {
    QString path; // the desktop entry's file
    QString name; // its display name
    bool operator==(const Application &) const = default;
};

struct Candidates {
    QList<Application> all;        // in the desktop's order, defaults and recommendations first
    std::optional<QString> defaultPath;
};

// The applications registered for the file's content type (from its name and first bytes; a
// folder is "inode/directory").
Candidates forFile(const QString &filePath);

// Opens the file with the application of that desktop entry; the failure's message, none on success.
std::optional<QString> openFile(const QString &appPath, const QString &filePath);

// Whether the file is an application that launching starts: a desktop entry that is executable
// or lies in an applications folder of the desktop, or any other executable regular file.
bool isApplication(const QString &path);

// Starts the application (a desktop entry, or an executable with no arguments in its own
// folder); the failure's message, none on success.
std::optional<QString> launch(const QString &appPath);

} // namespace DesktopApplications
