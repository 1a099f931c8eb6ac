// Rewrites an archive made of the fuzzer's bytes (one member added) and lists the result: a
// rewrite must either refuse the archive or write one that reads back whole.
#include "Models/LocalPath.h"
#include "Services/Archives/ZipArchiveWriter.h"
#include "Services/Archives/ZipByteSource.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace Zip = ZipArchiveService;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("f.zip"));
    const QByteArray native = path.toUtf8();
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size))
        std::abort();
    ::close(fd);

    // Each member's bytes, or the error that reading it gives: a rewrite must change neither.
    const auto contents = [&](const QList<Zip::ZipMember> &members, const ZipByteSource &source) {
        QList<QByteArray> result;
        for (const Zip::ZipMember &m : members) {
            try {
                result.append(Zip::extractData(source, m, qint64(16) << 20));
            } catch (const UserError &e) {
                result.append("error: " + QByteArray(e.what()));
            }
        }
        return result;
    };
    QList<QByteArray> before;
    try {
        const ZipFileSource old(path);
        before = contents(Zip::parseCentralDirectory(old), old);
    } catch (const UserError &) {
    }
    Zip::NewMember added;
    added.path = QStringLiteral("added.txt");
    added.data = "added";
    try {
        Zip::rewrite(LocalPath::fromString(path), {}, {added});
    } catch (const UserError &) {
        return 0; // refused: nothing more to check
    }
    // What was kept and what was added must read back, every byte of it.
    const ZipFileSource result(path);
    const QList<Zip::ZipMember> members = Zip::parseCentralDirectory(result);
    if (members.isEmpty() || members.last().path != added.path)
        std::abort();
    if (contents(members, result) != before + QList<QByteArray>{added.data})
        std::abort();
    return 0;
}
