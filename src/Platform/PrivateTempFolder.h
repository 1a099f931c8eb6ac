// The program's own temporary folder: made once per process under the system's temporary
// folder with an unguessable name and mode 0700, so no other user can read, plant or swap
// anything in it; it and everything in it are removed when the program ends. Its name carries
// the process's id and start time, and the process holds a lock on a file in it as long as it
// runs, so that a later run can tell the folder of a killed run from a running one's (in another
// pid namespace too, where the id means nothing), and remove it.
#pragma once

#include <QByteArray>
#include <QString>

namespace PrivateTempFolder {

// A folder of the given plain name inside the private folder, made 0700 when missing. Throws
// FileSystemError when it cannot be made or is not the program's own private folder.
QString folder(const QString &name);

// Writes the bytes to a new file of that name in the folder (never replacing anything, never
// through a link) and returns its path. The file's resolved location is checked to lie in the
// folder. Throws FileSystemError.
QString createFile(const QString &folderPath, const QString &fileName, const QByteArray &bytes);

// Whether `name`, in the system's temporary folder, has the exact shape of a private folder's
// name and names a run that no longer runs here (the id and start time of a process that has
// ended). False whenever that cannot be told. Whether its run still holds its lock file is
// for the sweep to find out.
bool isLeftOverByEndedRun(const QByteArray &name);
// The "<pid>-<start>-" of the run a private folder's name names; empty for another name.
QByteArray ownerOf(const QByteArray &name);
// The file in the private folder that its run holds locked while it runs.
inline constexpr char lockFileName[] = "Quorin-run.lock";

// The private folder's path, empty while none was made (tests).
QString rootForTesting();
// Removes the private folder with everything in it now (the exit does it too).
void removeAll();

} // namespace PrivateTempFolder
