// Real archives made in the test by the tools users make them with (GNU tar, jlha) or, for
// crafted member names no tool writes, by Python's tarfile; each in a TestDir.
#pragma once

#include "TestDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

// Runs a tool in a folder under a UTF-8 locale (GNU tar escapes other names without one);
// true when it ended with status 0.
inline bool runTool(const QString &folder, const QString &program, const QStringList &arguments,
                    const QByteArray &input = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(program, arguments);
    if (!p.waitForStarted(30000))
        return false;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(60000);
    if (!ended || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// A tar.gz (or .tar) in `dir` holding the members given as (path, content); a path ending in
// "/" is a folder. Member names are written byte for byte, so crafted ones ("../x", raw
// CP932 bytes) go in as they stand.
inline QString craftTar(TestDir &dir, const QString &name, const QList<std::pair<QByteArray, QByteArray>> &members)
{
    QString script = QStringLiteral(
        "import sys, tarfile, io, base64\n"
        "mode = 'w:gz' if sys.argv[1].endswith('gz') else 'w'\n"
        "with tarfile.open(sys.argv[1], mode, format=tarfile.GNU_FORMAT, encoding='utf-8', errors='surrogateescape') as t:\n"
        "    for line in sys.stdin.read().split():\n"
        "        n, c = line.split(',')\n"
        "        n = base64.b64decode(n).decode('utf-8', 'surrogateescape'); c = base64.b64decode(c)\n"
        "        i = tarfile.TarInfo(n); i.mtime = 1700000000\n"
        "        if n.endswith('/'):\n"
        "            i.type = tarfile.DIRTYPE; t.addfile(i)\n"
        "        else:\n"
        "            i.size = len(c); t.addfile(i, io.BytesIO(c))\n");
    QByteArray input;
    for (const auto &[path, content] : members)
        input += path.toBase64() + ',' + content.toBase64() + '\n';
    const QString target = dir(name);
    if (!runTool(dir.path(), QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, target}, input))
        return {};
    return target;
}

// A ZIP (by Python's zipfile, links as zip -y stores them) or a tar (by tarfile) in `dir` holding
// the members in order; a member with `link` set is a symbolic link whose text is `content`.
struct CraftedLinkMember {
    QByteArray path;
    QByteArray content;
    bool link = false;
};
inline QString craftWithLinks(TestDir &dir, const QString &name, const QList<CraftedLinkMember> &members)
{
    const QString script = QStringLiteral(
        "import sys, tarfile, zipfile, io, base64\n"
        "rows = [l.split(',') for l in sys.stdin.read().split()]\n"
        "rows = [(base64.b64decode(n).decode(), base64.b64decode(c), k == '1') for n, c, k in rows]\n"
        "if sys.argv[1].endswith('.zip'):\n"
        "    with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "        for n, c, link in rows:\n"
        "            i = zipfile.ZipInfo(n, (2024, 1, 2, 3, 4, 6)); i.create_system = 3\n"
        "            i.external_attr = ((0o120777 if link else 0o40755 if n.endswith('/') else 0o100644) << 16)\n"
        "            z.writestr(i, c)\n"
        "else:\n"
        "    with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as t:\n"
        "        for n, c, link in rows:\n"
        "            i = tarfile.TarInfo(n); i.mtime = 1700000000\n"
        "            if link:\n"
        "                i.type = tarfile.SYMTYPE; i.linkname = c.decode(); t.addfile(i)\n"
        "            elif n.endswith('/'):\n"
        "                i.type = tarfile.DIRTYPE; t.addfile(i)\n"
        "            else:\n"
        "                i.size = len(c); t.addfile(i, io.BytesIO(c))\n");
    QByteArray input;
    for (const CraftedLinkMember &m : members)
        input += m.path.toBase64() + ',' + m.content.toBase64() + ',' + (m.link ? '1' : '0') + '\n';
    const QString target = dir(name);
    if (!runTool(dir.path(), QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, target}, input))
        return {};
    return target;
}
