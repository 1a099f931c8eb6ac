// Copies the bytes of one open regular file into another: a clone where the file system shares
// blocks (btrfs, XFS), else copy_file_range(2) in chunks, else read and write where the kernel
// refuses in-kernel copying. A file with holes keeps them: only its data is copied, so a sparse
// disk image does not grow to its full size. Between chunks it reports the bytes done (a hole
// counts as done) and asks whether to go on.
// One object serves all files of one transfer and remembers what the kernel refused.
#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

class FileDataCopy {
public:
    // Called after each chunk with the bytes of this file done so far; false stops the copy.
    using Chunk = std::function<bool(qint64 done)>;
    // Large enough to cost nothing per call, small enough that progress and Esc are seen often.
    static constexpr qint64 chunkBytes = qint64(8) << 20;

    FileDataCopy();
    ~FileDataCopy();

    // The file ended before the size it had when it was opened: it was cut short (truncated,
    // perhaps to be written again) while it was read, so the copy is not the file.
    static constexpr int shortened = -1;

    // Copies `size` bytes (the size `from` had when it was opened; a file that grows meanwhile is
    // copied as it was) from offset 0 of a fresh `to`, or from `offset` on where `to` holds the
    // bytes before it already. 0 on success, ECANCELED when a chunk call answered false,
    // `shortened`, else the errno of the read or write that failed.
    int copy(int from, int to, qint64 size, const Chunk &chunk, qint64 offset = 0);

private:
    int copySparse(int from, int to, qint64 size, const Chunk &chunk, qint64 offset);
    int copyExtent(int from, int to, qint64 begin, qint64 end, const Chunk &chunk);

    bool m_cloneRefused = false;
    bool m_rangeRefused = false;
    std::unique_ptr<char[]> m_buffer;
};
