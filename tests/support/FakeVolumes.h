// Stand-ins for the machine's mounts and disk tools: a mount table in memory (plus the mounts the
// fake udisksctl records), a fake udisksctl and umount written as small scripts into a TestDir,
// and a loop-device tree in the TestDir's own "sys/block". The scripts run through the real
// process runner.
#pragma once

#include "Models/Paths.h"
#include "Platform/MountTable.h"
#include "Platform/ProcessRunner.h"
#include "Platform/VolumeEnvironment.h"
#include "TestDir.h"

#include <QFile>
#include <QMutex>

class FakeMountTable : public MountTable {
public:
    QList<UnixMount> fixed;
    QString recordedMountsFile; // lines "device<TAB>mount folder" appended by the fake udisksctl
    DesktopUnmount desktopAnswer;

    QList<UnixMount> mounts() const override
    {
        QList<UnixMount> all = fixed;
        QFile file(recordedMountsFile);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                const QList<QByteArray> fields = line.split('\t');
                if (fields.size() != 2)
                    continue;
                UnixMount mount;
                mount.devicePath = QString::fromUtf8(fields[0]);
                mount.mountPath = QString::fromUtf8(fields[1]);
                mount.fsType = QStringLiteral("ext4");
                mount.guessedName = Paths::lastComponent(mount.mountPath);
                mount.userVisible = true;
                all.append(mount);
            }
        }
        return all;
    }

    DesktopUnmount unmountThroughDesktop(const QString &mountPath) const override
    {
        QMutexLocker lock(&m_mutex);
        m_desktopRequests.append(mountPath);
        return desktopAnswer;
    }

    QStringList desktopRequests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_desktopRequests;
    }

private:
    mutable QMutex m_mutex; // guards m_desktopRequests
    mutable QStringList m_desktopRequests;
};

// A udisksctl that keeps its loop devices in tool/sys/block and its mounts in tool/mounts.tsv,
// mounting into media/<device>. Files in tool/ make it fail:
//   loop-setup-fails-rw, loop-setup-fails-ro  loop-setup (without, with --read-only) fails, printing the file
//   mount-fails, mount-fails-<device>         mount fails, printing the file
//   mount-races                               with mount-fails: the mount is recorded all the same
//   partitioned                               a new loop device has the partitions p1 and p2
inline constexpr char fakeUdisksctlScript[] = R"SH(#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd)
media=$(cd "$here/.." && pwd)/media
printf '%s\n' "$*" >> "$here/calls.log"
command=$1; shift
file= device= mode=rw
while [ $# -gt 0 ]; do
  case $1 in
    --file) file=$2; shift 2 ;;
    --block-device) device=$2; shift 2 ;;
    --read-only) mode=ro; shift ;;
    *) echo "Unknown option $1" >&2; exit 2 ;;
  esac
done
name=${device#/dev/}
case $command in
  loop-setup)
    if [ -e "$here/loop-setup-fails-$mode" ]; then cat "$here/loop-setup-fails-$mode" >&2; exit 1; fi
    n=0; while [ -e "$here/sys/block/loop$n" ]; do n=$((n + 1)); done
    mkdir -p "$here/sys/block/loop$n/loop"
    printf '%s\n' "$file" > "$here/sys/block/loop$n/loop/backing_file"
    if [ -e "$here/partitioned" ]; then mkdir "$here/sys/block/loop$n/loop${n}p1" "$here/sys/block/loop$n/loop${n}p2"; fi
    echo "Mapped file $file as /dev/loop$n."
    ;;
  mount)
    if [ -e "$here/mount-races" ] || { [ ! -e "$here/mount-fails" ] && [ ! -e "$here/mount-fails-$name" ]; }; then
      mkdir -p "$media/$name"
      printf '%s\t%s\n' "$device" "$media/$name" >> "$here/mounts.tsv"
    fi
    for failure in "$here/mount-fails" "$here/mount-fails-$name"; do
      if [ -e "$failure" ]; then cat "$failure" >&2; exit 1; fi
    done
    echo "Mounted $device at $media/$name"
    ;;
  loop-delete) rm -r "$here/sys/block/$name" ;;
  *) echo "Unknown command $command" >&2; exit 2 ;;
esac
)SH";

// An umount that records its arguments and answers with tool/umount-status and tool/umount-stderr.
inline constexpr char fakeUmountScript[] = R"SH(#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd)
printf 'umount %s\n' "$*" >> "$here/calls.log"
[ -e "$here/umount-stderr" ] && cat "$here/umount-stderr" >&2
exit "$(cat "$here/umount-status" 2>/dev/null || echo 0)"
)SH";

struct FakeVolumes {
    TestDir dir;
    FakeMountTable table;
    VolumeEnvironment environment;

    FakeVolumes()
    {
        table.recordedMountsFile = dir("tool/mounts.tsv");
        environment.mountTable = &table;
        environment.runner = &ProcessRunner::system();
        environment.udisksctl = script("tool/udisksctl", fakeUdisksctlScript);
        environment.umount = script("tool/umount", fakeUmountScript);
        environment.sysBlock = dir.folder("tool/sys/block");
        environment.volumeFolders = {dir.folder("media")};
    }

    QString script(const QString &relative, const char *text)
    {
        const QString path = dir.file(relative, text);
        dir.setMode(relative, 0755);
        return path;
    }

    // Makes the fake tool fail (or behave) as the file's name says; see fakeUdisksctlScript.
    void toolFile(const QString &name, const QByteArray &content = {}) { dir.file(QStringLiteral("tool/") + name, content); }

    // The tool runs so far, one line each: the arguments joined by spaces.
    QStringList calls() const
    {
        return QString::fromUtf8(dir.read(QStringLiteral("tool/calls.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A loop device that maps the file, mounted at the folder.
    void attached(int loopNumber, const QString &backingFile, const QString &mountFolder)
    {
        const QString name = QStringLiteral("loop%1").arg(loopNumber);
        dir.file(QStringLiteral("tool/sys/block/%1/loop/backing_file").arg(name), QFile::encodeName(backingFile) + '\n');
        QFile file(table.recordedMountsFile);
        if (file.open(QIODevice::Append))
            file.write(QStringLiteral("/dev/%1\t%2\n").arg(name, mountFolder).toUtf8());
    }
};
