// Where the ZIP reader takes its bytes from: an open archive file, read at offsets (so that a
// listing or one member never loads the whole archive), or bytes already in memory.
#pragma once

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

class ZipByteSource {
public:
    virtual ~ZipByteSource() = default;
    virtual qint64 size() const = 0;
    // Up to `length` bytes from `offset`; fewer only at the end of the data. Throws the file
    // error of a failed read.
    virtual qint64 readAt(qint64 offset, char *into, qint64 length) const = 0;

    QByteArray bytesAt(qint64 offset, qint64 length) const;
};

class ZipBufferSource final : public ZipByteSource {
public:
    explicit ZipBufferSource(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 size() const override { return m_bytes.size(); }
    qint64 readAt(qint64 offset, char *into, qint64 length) const override;

private:
    QByteArray m_bytes;
};

// Opens a regular file read-only; throws FileSystemError when it cannot, or when the path names
// a folder or a special file (a FIFO named like an archive would block the reader).
class ZipFileSource final : public ZipByteSource {
public:
    explicit ZipFileSource(const QString &path);
    ~ZipFileSource() override;
    ZipFileSource(const ZipFileSource &) = delete;
    ZipFileSource &operator=(const ZipFileSource &) = delete;

    qint64 size() const override { return m_stat.st_size; }
    qint64 readAt(qint64 offset, char *into, qint64 length) const override;
    const struct stat &status() const { return m_stat; }
    int descriptor() const { return m_fd; }

private:
    QString m_path;
    int m_fd = -1;
    struct stat m_stat {};
};
