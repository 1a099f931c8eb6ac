// Real archives made in the test by the tools users make them with (GNU tar, jlha) or, for
// crafted member names no tool writes, by Python's tarfile; each in a TestDir.
#pragma once

#include "TestDir.h"
#include "HangBound.h"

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
    if (!p.waitForStarted(HangBound::milliseconds))
        return false;
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(HangBound::milliseconds);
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

// A tar (by tarfile) of members of any type: '0' a file with `content`, '5' a folder, '6' a pipe,
// '3' and '4' character and block devices; each with the given permission bits.
struct TypedTarMember {
    QByteArray path;
    char type = '0';
    int mode = 0644;
    QByteArray content{};
};

// Runs a Python script that writes the archive `name` in `dir` from the members, one line each.
inline QString craftTyped(TestDir &dir, const QString &name, const QString &script, const QList<TypedTarMember> &members)
{
    QByteArray input;
    for (const TypedTarMember &m : members)
        input += m.path.toBase64() + ',' + m.type + ',' + QByteArray::number(m.mode, 8) + ',' + m.content.toBase64() + '\n';
    const QString target = dir(name);
    if (!runTool(dir.path(), QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, target}, input))
        return {};
    return target;
}

inline QString craftTypedTar(TestDir &dir, const QString &name, const QList<TypedTarMember> &members)
{
    return craftTyped(dir, name,
                      QStringLiteral(
                          "import sys, tarfile, io, base64\n"
                          "with tarfile.open(sys.argv[1], 'w', format=tarfile.GNU_FORMAT) as t:\n"
                          "    for line in sys.stdin.read().split():\n"
                          "        n, k, m, c = line.split(',')\n"
                          "        i = tarfile.TarInfo(base64.b64decode(n).decode()); c = base64.b64decode(c)\n"
                          "        i.type = k.encode(); i.mode = int(m, 8); i.mtime = 1700000000; i.devmajor = 1; i.devminor = 3\n"
                          "        i.size = len(c) if k == '0' else 0\n"
                          "        t.addfile(i, io.BytesIO(c) if k == '0' else None)\n"),
                      members);
}

// An LHA archive with level-2 headers as a Unix lha writes them, each member carrying its
// permission bits (the jlha tool stores none); a path ending in "/" is a folder.
inline QString craftLhaWithModes(TestDir &dir, const QString &name, const QList<TypedTarMember> &members)
{
    return craftTyped(
        dir, name,
        QStringLiteral(
            "import sys, struct, base64\n"
            "def crc16(data, crc=0):\n"
            "    for b in data:\n"
            "        crc ^= b\n"
            "        for _ in range(8):\n"
            "            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1\n"
            "    return crc\n"
            "out = b''\n"
            "for line in sys.stdin.read().split():\n"
            "    n, k, m, c = line.split(',')\n"
            "    name, content, mode = base64.b64decode(n), base64.b64decode(c), int(m, 8)\n"
            "    folder = name.endswith(b'/')\n"
            "    parent, _, leaf = name.rstrip(b'/').rpartition(b'/')\n"
            "    if folder:\n"
            "        parent, leaf = name.rstrip(b'/'), b''\n"
            "    exts = [(0, b'\\0\\0')] + ([(1, leaf)] if leaf else []) + ([(2, parent.replace(b'/', b'\\xff') + b'\\xff')] if parent else [])\n"
            "    exts.append((0x50, struct.pack('<H', (0o40000 if folder else 0o100000) | mode)))\n"
            "    body = b''.join(bytes([t]) + d + struct.pack('<H', 3 + len(exts[i + 1][1]) if i + 1 < len(exts) else 0) for i, (t, d) in enumerate(exts))\n"
            "    head = (b'-lhd-' if folder else b'-lh0-') + struct.pack('<IIIBBHBH', len(content), len(content), 1700000000, 0x20, 2, crc16(content), ord('U'), 5) + body\n"
            "    header = bytearray(struct.pack('<H', 2 + len(head)) + head)\n"
            "    header[27:29] = struct.pack('<H', crc16(bytes(header)))\n"
            "    out += bytes(header) + content\n"
            "open(sys.argv[1], 'wb').write(out + b'\\0')\n"),
        members);
}
