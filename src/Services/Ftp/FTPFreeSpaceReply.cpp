// Reading the free space out of a server's answer to AVBL or SITE SPACE: pure, fuzzed alone.
#include "Services/Ftp/FTPClient.h"

#include <limits>

namespace FTPClient {

namespace {

bool isLineBreak(char32_t u)
{
    // CR and LF each end a line, so a CR LF pair leaves an empty line between them, which
    // parseAvailableBytes drops.
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The text after a leading three-digit reply code ("213 …", "211-…"); `code` gets the code.
QStringView afterReplyCode(QStringView line, QStringView &code)
{
    code = {};
    if (line.size() < 3)
        return line;
    for (int i = 0; i < 3; ++i)
        if (line[i] < QLatin1Char('0') || line[i] > QLatin1Char('9'))
            return line;
    // A longer run of digits is no code: "2130 free" comes back whole, with `code` empty.
    if (line.size() > 3 && line[3] != QLatin1Char(' ') && line[3] != QLatin1Char('-'))
        return line;
    code = line.left(3);
    return line.mid(3);
}

std::optional<qint64> scaled(qint64 value, qint64 unit)
{
    // Dividing first keeps the product from overflowing. With a unit of 2^30 the largest value let
    // through is 8589934591. The unit must be positive.
    if (value > std::numeric_limits<qint64>::max() / unit)
        return std::nullopt;
    return value * unit;
}

} // namespace

// Signs and separators only end a run: "-5" gives 5, and "1,234" gives 1 and 234.
QList<qint64> integers(const QString &text)
{
    QList<qint64> numbers;
    QString run;
    bool runIsDecimal = true;
    const auto endRun = [&] {
        if (!run.isEmpty() && runIsDecimal) {
            bool ok = false;
            // A run too large for qint64 is dropped, so the number after it moves up in the list.
            const qint64 value = run.toLongLong(&ok, 10);
            if (ok)
                numbers.append(value);
        }
        run.clear();
        runIsDecimal = true;
    };
    for (const char32_t u : text.toUcs4()) {
        if (QChar::isNumber(u)) {
            // Only plain decimal digits make a number; other numerals spoil their whole run.
            if (u < '0' || u > '9')
                runIsDecimal = false;
            run += QChar::fromUcs4(u);
        } else {
            endRun();
        }
    }
    // A run that reaches the end of the text has nothing after it to end it.
    endRun();
    return numbers;
}

// The first line with a usable figure decides. A figure of zero is passed over like a missing one,
// so a full disk also gives none.
std::optional<qint64> parseAvailableBytes(const QString &reply)
{
    QList<QString> lines;
    QString current;
    for (const char32_t u : reply.toUcs4()) {
        if (isLineBreak(u)) {
            if (!current.isEmpty())
                lines.append(current);
            current.clear();
        } else {
            current += QString::fromUcs4(&u, 1);
        }
    }
    if (!current.isEmpty())
        lines.append(current);

    for (const QString &raw : lines) {
        QStringView code;
        const QString rest = afterReplyCode(QStringView(raw).trimmed(), code).toString();
        // The number after 213 is taken as bytes; such a line never reaches the search for words
        // and units below.
        if (code == u"213") {
            const QList<qint64> numbers = integers(rest);
            if (!numbers.isEmpty() && numbers.first() >= 1)
                return numbers.first();
            continue;
        }
        const QString lower = rest.toLower();
        if (!lower.contains(QLatin1String("avail")) && !lower.contains(QLatin1String("free")))
            continue;
        // The reply code is already cut from `rest`, or it would be the first number: "211 Free: 5
        // MB" gives 5, then 5242880 bytes.
        const QList<qint64> numbers = integers(rest);
        if (numbers.isEmpty() || numbers.first() < 1)
            continue;
        qint64 unit = 1;
        if (lower.contains(QLatin1String("gb")))
            unit = qint64(1) << 30;
        else if (lower.contains(QLatin1String("mb")))
            unit = qint64(1) << 20;
        else if (lower.contains(QLatin1String("kb")))
            unit = qint64(1) << 10;
        // A figure too large to scale is no figure.
        if (const std::optional<qint64> bytes = scaled(numbers.first(), unit))
            return bytes;
    }
    return std::nullopt;
}

} // namespace FTPClient
