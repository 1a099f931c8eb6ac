// A desktop of the tests' own for open-with: desktop entries under a temporary XDG_DATA_HOME and a
// mimeapps.list under XDG_CONFIG_HOME, the system's applications left out (only its MIME
// database is seen), and a recorder whose Exec writes the arguments it got. GLib keeps the XDG
// folders it read first for the life of the process, so the program's main installs this before
// anything else runs; every test of this binary sees the same desktop.
#pragma once

#include <QByteArrayList>
#include <QString>

namespace TestDesktop {

// Sets the environment and writes the files. Entries: "Alpha Editor" (text/plain, Exec … %F),
// "Beta Viewer" (text/plain, … %U, the default) and "Gamma Reader" (application/pdf, … %f).
void install();
QString root();
QString applicationsFolder();
// A launcher entry outside the applications folders, executable, whose Exec records "launcher".
QString writeLauncher(const QString &folder);
// The arguments of the next run of the application with the label, as bytes; waits for it.
QByteArrayList awaitRun(const QString &label);
// Forgets every recorded run.
void clearRuns();

} // namespace TestDesktop
