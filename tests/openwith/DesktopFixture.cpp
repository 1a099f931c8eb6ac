/*
 * Builds a throwaway desktop on disk and reads back what was launched from it. The environment is
 * pointed at one temporary folder holding desktop entries whose Exec runs a recording script; each
 * run leaves a file in the records folder, which awaitRun() polls for and clearRuns() empties.
 * install() has to come first, since it writes the script that writeLauncher()'s entry also runs.
 */
#include "DesktopFixture.h"

#include "StateFixture.h"
#include "HangBound.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace TestDesktop {

namespace {

QTemporaryDir &folder()
{
    // Created on the first call and shared from then on; its destructor removes the folder when
    // the process exits normally.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorin-desktop-XXXXXX"));
    return dir;
}

QString recordsFolder() { return root() + QStringLiteral("/records"); }

void write(const QString &path, const QByteArray &text, mode_t mode = 0644)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

QByteArray entry(const QByteArray &name, const QByteArray &label, const QByteArray &code, const QByteArray &mimeType)
{
    // The label is the script's first argument and the field code expands to the files. With an
    // empty code the application gets no file at all.
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + QFile::encodeName(root()) + "/record.sh " + label +
           " " + code + "\nMimeType=" + mimeType + ";\n";
}

} // namespace

QString root() { return folder().path(); }
QString applicationsFolder() { return root() + QStringLiteral("/data/applications"); }

void install()
{
    const QString base = root();
    qputenv("XDG_DATA_HOME", QFile::encodeName(base + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + "/config"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(base + "/system"));
    // Launched applications inherit this variable, which is how the script finds the folder.
    qputenv("RECORD_DIR", QFile::encodeName(recordsFolder()));
    QDir().mkpath(base + "/system");
    QDir().mkpath(recordsFolder());
    QFile::link(QStringLiteral("/usr/share/mime"), base + "/system/mime");

    // Arguments end in NUL, the one byte they cannot contain. The file is created before the loop,
    // so a run without arguments is recorded too, and renamed at the end, so a reader never takes
    // a half-written one.
    write(base + "/record.sh",
          "#!/bin/sh\nlabel=$1; shift\nout=\"$RECORD_DIR/$label.$$\"\n: > \"$out.part\"\n"
          "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\nmv \"$out.part\" \"$out\"\n",
          0755);
    write(applicationsFolder() + "/alpha.desktop", entry("Alpha Editor", "alpha", "%F", "text/plain"));
    write(applicationsFolder() + "/beta.desktop", entry("Beta Viewer", "beta", "%U", "text/plain"));
    write(applicationsFolder() + "/gamma.desktop", entry("Gamma Reader", "gamma", "%f", "application/pdf"));
    write(base + "/config/mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n");
    // GIO finds an entry's types through the folder's mimeinfo.cache, which this tool writes.
    QProcess tool;
    tool.start(QStringLiteral("update-desktop-database"), {QStringLiteral("--"), applicationsFolder()});
    if (!tool.waitForFinished(HangBound::milliseconds) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        qFatal("update-desktop-database failed: %s", tool.readAllStandardError().constData());
}

QString writeLauncher(const QString &where)
{
    const QString path = where + QStringLiteral("/launcher.desktop");
    write(path, entry("Launcher", "launcher", "", "application/x-nothing"), 0755);
    return path;
}

QByteArrayList awaitRun(const QString &label)
{
    QString found;
    waitUntil(
        [&] {
            // The pattern also matches unfinished .part files, hence the check below. With several
            // finished runs the last one listed wins, so clear old runs first.
            const QStringList runs = QDir(recordsFolder()).entryList({label + QStringLiteral(".*")}, QDir::Files);
            for (const QString &run : runs)
                if (!run.endsWith(QLatin1String(".part")))
                    found = recordsFolder() + QLatin1Char('/') + run;
            return !found.isEmpty();
        },
        20000);
    // The marker keeps a timeout distinct from a run without arguments, which gives an empty list.
    if (found.isEmpty())
        return {QByteArray("<no run of ") + label.toUtf8() + ">"};
    QFile file(found);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Two arguments are stored as "a\0b\0" and split into a, b and an empty piece; an empty file
    // splits into that one piece, so removing the last is valid there too.
    QByteArrayList args = file.readAll().split('\0');
    args.removeLast(); // after the last NUL
    return args;
}

void clearRuns()
{
    // The folder is made again because the script does not create it.
    QDir(recordsFolder()).removeRecursively();
    QDir().mkpath(recordsFolder());
}

} // namespace TestDesktop
