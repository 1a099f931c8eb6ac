// How gtest prints Qt values in failure messages.
#pragma once

#include "Models/LocalPath.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }

// Bytes as text with every byte outside printable ASCII escaped, so names that are not UTF-8 show.
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << "b\"";
    for (const char c : b) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && u != '\\')
            *os << c;
        else
            *os << "\\x" << "0123456789ABCDEF"[u >> 4] << "0123456789ABCDEF"[u & 15];
    }
    *os << '"';
}
inline void PrintTo(const LocalPath &p, std::ostream *os) { PrintTo(p.native(), os); }
