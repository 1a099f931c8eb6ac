// What every listed item must hold, whatever the server sent.
#pragma once

#include "Services/Ftp/FTPListParser.h"

#include <QSet>
#include <cstdlib>

inline void checkListedItems(const QList<FTPListItem> &items)
{
    QSet<QString> names;
    for (const FTPListItem &item : items) {
        // One component inside the listed folder. A CR or an LF may be among its bytes (a server
        // sends a name holding one as it is, and such a name is kept whole), but never past the
        // longest name, however many pieces were joined into it.
        if (item.name.isEmpty() || item.name == QLatin1String(".") || item.name == QLatin1String("..") ||
            item.name.contains(QLatin1Char('/')) || item.name.contains(QChar(0)) ||
            item.name.size() > FTPClient::longestName || item.mode.isEmpty() ||
            item.isHidden != item.name.startsWith(QLatin1Char('.')))
            std::abort();
        // Each name once: the first line's.
        if (names.contains(item.name))
            std::abort();
        names.insert(item.name);
    }
}

// The same bytes read as they arrive, in pieces of a size the first byte picks (1 to 97 bytes,
// and so across every line end and every CR LF), give the same items and facts as read at once.
inline void checkReadInPieces(FTPClient::ListingReader::Format format, const QByteArray &bytes,
                              const QList<FTPListItem> &whole, const FTPFolderFacts &wholeFolder)
{
    if (bytes.isEmpty())
        return;
    const qsizetype step = 1 + uchar(bytes[0]) % 97;
    FTPClient::ListingReader reader(format);
    for (qsizetype at = 0; at < bytes.size(); at += step)
        if (!reader.feed(QByteArrayView(bytes.constData() + at, std::min(step, bytes.size() - at))))
            break;
    FTPFolderFacts folder;
    if (reader.finish(&folder) != whole || folder.unique != wholeFolder.unique || folder.perm != wholeFolder.perm ||
        folder.parentUnique != wholeFolder.parentUnique)
        std::abort();
}

// An answer read as the program reads it: at once, and in pieces.
inline QList<FTPListItem> readListing(FTPClient::ListingReader::Format format, const QByteArray &bytes)
{
    FTPClient::ListingReader reader(format);
    reader.feed(bytes);
    FTPFolderFacts folder;
    const QList<FTPListItem> items = reader.finish(&folder);
    checkListedItems(items);
    checkReadInPieces(format, bytes, items, folder);
    return items;
}
