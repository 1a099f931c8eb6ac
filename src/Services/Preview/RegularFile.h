// Reading the files the viewer looks at. Only a regular file (after following links) is ever
// opened: a FIFO, socket or device named like a text file or document would block an open or a
// read without end, or act on the device. Safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace RegularFile {

// What is at a path once links are followed.
enum class ItemKind { missing, regular, directory, special };
ItemKind kindOf(const QString &path);

// A regular file opened for reading; closed when the handle goes.
class Handle {
public:
    // None when the path is no regular file or cannot be opened. The open never blocks: the
    // file type is checked before it and again on the opened descriptor.
    static std::optional<Handle> open(const QString &path);

    Handle(Handle &&other) noexcept;
    Handle &operator=(Handle &&other) noexcept;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle();

    int descriptor() const { return m_fd; }
    // The size when the file was opened.
    qint64 size() const { return m_size; }
    // At most maxBytes from the current position; none when a read fails.
    std::optional<QByteArray> read(qint64 maxBytes);

private:
    Handle(int fd, qint64 size) : m_fd(fd), m_size(size) {}
    int m_fd = -1;
    qint64 m_size = 0;
};

// At most maxBytes from the start of a regular file; none for anything else or a failed read.
std::optional<QByteArray> head(const QString &path, qint64 maxBytes);
// The whole of a regular file of at most maxBytes; none for a larger file, anything else or a
// failed read.
std::optional<QByteArray> whole(const QString &path, qint64 maxBytes);

} // namespace RegularFile
