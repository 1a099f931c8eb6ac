// What every listed item must hold, whatever the server sent.
#pragma once

#include "Services/Ftp/FTPListParser.h"

#include <cstdlib>

inline void checkListedItems(const QList<FTPListItem> &items)
{
    for (const FTPListItem &item : items) {
        if (item.name.isEmpty() || item.name == QLatin1String(".") || item.name == QLatin1String("..") ||
            item.name.contains(QLatin1Char('/')) || item.name.contains(QChar(0)) || item.mode.isEmpty() ||
            item.isHidden != item.name.startsWith(QLatin1Char('.')))
            std::abort();
        // A line ends at its LF; a CR inside a name is one of its bytes.
        for (const QChar c : item.name)
            if (c == QLatin1Char('\n'))
                std::abort();
    }
}
