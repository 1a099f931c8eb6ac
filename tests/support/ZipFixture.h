// ZIP archives for tests: made by the zip tool from real files, or crafted byte for byte where a
// test needs a record the tool never writes (a wrong CRC, a size claim, a cut directory).
#pragma once

#include "Models/UserError.h"
#include "Services/Archives/ZipArchiveService.h"
#include "HangBound.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <zlib.h>

namespace ZipFixture {

struct ToolRun {
    int exitCode = -1;
    QByteArray output; // standard output and error together
};

// Runs an outside tool (zip, unzip, bsdtar) in `folder` with a generous deadline.
inline ToolRun runTool(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, arguments);
    ToolRun run;
    if (p.waitForFinished(HangBound::milliseconds) && p.exitStatus() == QProcess::NormalExit)
        run.exitCode = p.exitCode();
    run.output = p.readAll();
    return run;
}

// The outside validator's verdict: every member's CRC checked by unzip.
inline void expectValid(const QString &zip)
{
    const ToolRun test = runTool("unzip", {"-t", "-qq", zip});
    EXPECT_EQ(test.exitCode, 0) << zip.toStdString() << ": " << test.output.constData();
}

// The archive's member paths as the reader lists them.
inline QStringList memberPaths(const QString &zip)
{
    QStringList paths;
    for (const ArchiveMember &m : ZipArchiveService::archiveMembers(zip))
        paths << m.path;
    return paths;
}

// The message of what `f` throws: a user error's text, another error's what(), or "<no error>".
inline QString errorText(const std::function<void()> &f)
{
    try {
        f();
    } catch (const UserError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

inline QByteArray deflateRaw(const QByteArray &data)
{
    z_stream s{};
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&s, uLong(data.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.truncate(int(s.total_out));
    deflateEnd(&s);
    return out;
}

inline quint32 crcOf(const QByteArray &data)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// One member of a crafted archive; every field the reader checks can be set on its own.
struct CraftedMember {
    QByteArray name;
    QByteArray data; // as stored in the file (already deflated for method 8)
    quint16 method = 0;
    quint32 crc = 0;
    quint32 size = 0;
    quint16 flags = 0;
    quint16 dosTime = 0;
    quint16 dosDate = (45 << 9) | (6 << 5) | 15; // 2025-06-15
    bool descriptor = false; // a data descriptor with its signature follows the data
    QByteArray extra; // the central record's extra field
    quint16 versionMadeBy = 20; // its high byte is the maker's system (0 MS-DOS, 3 Unix)
    quint32 externalAttributes = 0;

    static CraftedMember stored(const QByteArray &name, const QByteArray &content)
    {
        CraftedMember m;
        m.name = name;
        m.data = content;
        m.crc = crcOf(content);
        m.size = quint32(content.size());
        return m;
    }
    static CraftedMember deflated(const QByteArray &name, const QByteArray &content)
    {
        CraftedMember m = stored(name, content);
        m.data = deflateRaw(content);
        m.method = 8;
        return m;
    }
};

struct CraftedZip {
    explicit CraftedZip(QList<CraftedMember> members = {}, QByteArray comment = {})
        : members(std::move(members)), comment(std::move(comment))
    {
    }
    QList<CraftedMember> members;
    QByteArray comment;

    static void u16(QByteArray &out, quint32 v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
    static void u32(QByteArray &out, quint32 v)
    {
        u16(out, v & 0xFFFF);
        u16(out, v >> 16);
    }

    // The whole file; the end record's count and directory fields can be overridden.
    QByteArray bytes(int countOverride = -1, qint64 offsetOverride = -1) const
    {
        QByteArray body, dir;
        for (const CraftedMember &m : members) {
            const quint32 offset = quint32(body.size());
            const quint16 flags = m.flags | (m.descriptor ? 0x0008 : 0);
            body += QByteArray("PK\3\4");
            u16(body, 20);
            u16(body, flags);
            u16(body, m.method);
            u16(body, m.dosTime);
            u16(body, m.dosDate);
            u32(body, m.descriptor ? 0 : m.crc);
            u32(body, m.descriptor ? 0 : quint32(m.data.size()));
            u32(body, m.descriptor ? 0 : m.size);
            u16(body, quint32(m.name.size()));
            u16(body, 0);
            body += m.name + m.data;
            if (m.descriptor) {
                body += QByteArray("PK\7\x08");
                u32(body, m.crc);
                u32(body, quint32(m.data.size()));
                u32(body, m.size);
            }
            dir += QByteArray("PK\1\2");
            u16(dir, m.versionMadeBy);
            u16(dir, 20);
            u16(dir, flags);
            u16(dir, m.method);
            u16(dir, m.dosTime);
            u16(dir, m.dosDate);
            u32(dir, m.crc);
            u32(dir, quint32(m.data.size()));
            u32(dir, m.size);
            u16(dir, quint32(m.name.size()));
            u16(dir, quint32(m.extra.size()));
            u16(dir, 0);
            u16(dir, 0);
            u16(dir, 0);
            u32(dir, m.externalAttributes);
            u32(dir, offset);
            dir += m.name + m.extra;
        }
        QByteArray out = body + dir + QByteArray("PK\5\6");
        u16(out, 0);
        u16(out, 0);
        const int count = countOverride >= 0 ? countOverride : int(members.size());
        u16(out, quint32(count));
        u16(out, quint32(count));
        u32(out, quint32(dir.size()));
        u32(out, quint32(offsetOverride >= 0 ? offsetOverride : body.size()));
        u16(out, quint32(comment.size()));
        return out + comment;
    }
};

// A small ZIP whose `count` members "<folder>/f<n>" each claim `claimed` bytes: together far
// more than any disk holds, though their data is one deflated byte each.
inline QByteArray claimingZip(const QByteArray &folder, int count, quint32 claimed)
{
    QList<CraftedMember> members;
    for (int i = 0; i < count; ++i) {
        CraftedMember m = CraftedMember::deflated(folder + "/f" + QByteArray::number(i), "x");
        m.size = claimed;
        members << m;
    }
    return CraftedZip(members).bytes();
}

// A ZIP64 archive of small.txt and the stored member big.bin of `bigSize` zero bytes, which lie in
// a hole of the sparse file: no disk is used.
inline void writeSparseZip64(const QString &path, qint64 bigSize)
{
    const auto u16 = CraftedZip::u16;
    const auto u32 = CraftedZip::u32;
    const auto u64 = [u32](QByteArray &out, quint64 v) {
        u32(out, quint32(v));
        u32(out, quint32(v >> 32));
    };
    const auto header = [&](QByteArray &out, bool central, const QByteArray &name, quint32 size, const QByteArray &extra,
                            quint32 offset) {
        out += central ? QByteArray("PK\1\2") : QByteArray("PK\3\4");
        if (central)
            u16(out, (3 << 8) | 45);
        u16(out, 45);
        u16(out, 0); // flags
        u16(out, 0); // stored
        u16(out, 0);
        u16(out, 33);
        u32(out, 0); // CRC: never checked by a rewrite
        u32(out, size);
        u32(out, size);
        u16(out, quint32(name.size()));
        u16(out, quint32(extra.size()));
        if (central) {
            u16(out, 0);
            u16(out, 0);
            u16(out, 0);
            u32(out, 0100644u << 16);
            u32(out, offset);
        }
        out += name + extra;
    };
    QByteArray sizes; // the ZIP64 extra field: size and compressed size
    u16(sizes, 1);
    u16(sizes, 16);
    u64(sizes, quint64(bigSize));
    u64(sizes, quint64(bigSize));
    QByteArray front;
    header(front, false, "small.txt", 5, {}, 0);
    front += "small";
    const quint32 bigOffset = quint32(front.size());
    header(front, false, "big.bin", 0xFFFFFFFF, sizes, 0);
    const qint64 directoryOffset = front.size() + bigSize;
    QByteArray directory;
    header(directory, true, "small.txt", 5, {}, 0);
    header(directory, true, "big.bin", 0xFFFFFFFF, sizes, bigOffset);
    QByteArray end;
    const qint64 zip64End = directoryOffset + directory.size();
    end += "PK\6\6";
    u64(end, 44);
    u16(end, 45);
    u16(end, 45);
    u32(end, 0);
    u32(end, 0);
    u64(end, 2);
    u64(end, 2);
    u64(end, quint64(directory.size()));
    u64(end, quint64(directoryOffset));
    end += "PK\6\7";
    u32(end, 0);
    u64(end, quint64(zip64End));
    u32(end, 1);
    end += "PK\5\6";
    u16(end, 0);
    u16(end, 0);
    u16(end, 2);
    u16(end, 2);
    u32(end, quint32(directory.size()));
    u32(end, 0xFFFFFFFF);
    u16(end, 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(front);
    ASSERT_TRUE(file.seek(directoryOffset));
    file.write(directory + end);
}

// Another program holding an archive open until it is told to let go of it and end, `how`:
// "read" (a viewer or `tail -f`), "write" (open for writing), "lock" (read and locked) or "map"
// (mapped, its descriptor closed).
class OtherProgram {
public:
    OtherProgram(const QString &archive, const QString &how)
    {
        static const char *script = R"(import fcntl, sys
path, how = sys.argv[1], sys.argv[2]
files = [open(path, 'r+b' if how == 'write' else 'rb')]
if how == 'lock':
    fcntl.flock(files[0], fcntl.LOCK_EX)
if how == 'map':
    # Through the C library: Python's own mmap keeps a descriptor of its own.
    import ctypes, os
    libc = ctypes.CDLL(None)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
    size = os.fstat(files[0].fileno()).st_size
    mapped = libc.mmap(None, size, 1, 1, files[0].fileno(), 0)  # PROT_READ, MAP_SHARED
    assert mapped not in (None, ctypes.c_void_p(-1).value)
    files.pop().close()
print('holding', flush=True)
sys.stdin.readline()
for f in files:
    f.close()
print('closed', flush=True)
)";
        m_process.start("/usr/bin/python3", {"-c", script, archive, how});
        EXPECT_TRUE(m_process.waitForStarted(HangBound::milliseconds));
        awaitLine("holding");
    }
    ~OtherProgram()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(60000);
    }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    qint64 pid() const { return m_process.processId(); }
    // Returns once the program has closed the archive and ended.
    void close()
    {
        m_process.write("close\n");
        m_process.waitForBytesWritten(HangBound::milliseconds);
        awaitLine("closed");
        EXPECT_TRUE(m_process.waitForFinished(HangBound::milliseconds));
    }

private:
    void awaitLine(const QByteArray &line)
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(HangBound::milliseconds)) {
                ADD_FAILURE() << "the other program never said " << line.constData();
                return;
            }
        EXPECT_EQ(m_process.readLine().trimmed(), line);
    }
    QProcess m_process;
};

} // namespace ZipFixture
