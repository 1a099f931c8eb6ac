#include "Services/Ftp/FTPListParser.h"

#include <QSet>
#include <QStringView>
#include <algorithm>
#include <limits>

namespace FTPClient {

namespace {

// Calls `each` with every non-empty line, in order. A line ends at its LF, with the CR before it
// where the server sent CR LF; any other CR, like every other character, belongs to the line: a
// name may hold one (a script fed CR LF text makes "report.txt\r"), and taking it for a break would
// list another entry's name. `each` returns false to stop.
template <typename Each>
void forEachLine(const QString &text, Each &&each)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        else if (end > start && text[end - 1] == QLatin1Char('\r'))
            --end;
        if (end > start && !each(QStringView(text).mid(start, end - start)))
            return;
        start = next;
    }
}

// A listed name may only ever name one entry inside the listed folder.
bool isUsableName(QStringView name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(0));
}

// The items of a listing as they are parsed: each name once, the first line's, and no more than
// listItemCap of them.
class ItemCollector {
public:
    explicit ItemCollector(const QString &text)
    {
        // Room for the lines there are, within the cap: a listing of many names grows no table.
        const qsizetype expected = std::min<qsizetype>(text.count(QLatin1Char('\n')) + 1, listItemCap);
        m_names.reserve(expected);
        m_items.reserve(expected);
    }
    // False once the cap is passed: the parse stops there. The item counts once the line after
    // it shows its name is whole; a name already listed stays the first line's.
    bool add(FTPListItem &&item)
    {
        settle();
        if (m_items.size() >= listItemCap) {
            m_tooMany = true;
            return false;
        }
        m_items.append(std::move(item));
        m_last = Last::pending;
        return true;
    }
    // A line that is a whole entry the listing leaves out (the folder itself).
    void skipEntry()
    {
        settle();
        m_last = Last::none;
    }
    // A line that is no entry of its own. Some servers send a name holding an LF as it is, so the
    // name comes split: its first piece ends an entry's line, the rest follow as such lines. The
    // piece goes back onto that entry's name, so the row is the item the server holds (a name no
    // command can send, which every step then refuses, naming it), not one named by its first
    // piece, which may not exist or be another item's.
    void notAnEntry(QStringView line)
    {
        if (m_last != Last::pending)
            return;
        m_broken = m_broken || line.contains(QLatin1Char('/')) || line.contains(QChar(0));
        m_items.last().name += QLatin1Char('\n') + line.toString();
    }
    QList<FTPListItem> take(bool *tooMany)
    {
        settle();
        if (tooMany)
            *tooMany = m_tooMany;
        return std::move(m_items);
    }

private:
    enum class Last { none, pending };
    // Ends the last entry: what cannot be one name in this folder, or repeats one, is no row.
    void settle()
    {
        if (m_last != Last::pending)
            return;
        if (m_broken || m_names.contains(m_items.last().name))
            m_items.removeLast();
        else
            m_names.insert(m_items.last().name);
        m_broken = false;
        m_last = Last::none;
    }

    QSet<QString> m_names;
    QList<FTPListItem> m_items;
    bool m_tooMany = false;
    Last m_last = Last::none;
    bool m_broken = false;
};

std::optional<qint64> decimal(QStringView text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Blanks and tabs and the other spaces around a fact's key or value.
QStringView trimmedSpaces(QStringView text)
{
    return text.trimmed();
}

int asciiNumber(QStringView text, bool *ok)
{
    int value = 0;
    // Nine digits at most: no field of a date is longer, and no longer run fits an int.
    *ok = !text.isEmpty() && text.size() <= 9;
    if (!*ok)
        return 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            *ok = false;
            return 0;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

std::optional<QTime> clockTime(QStringView text)
{
    const QList<QStringView> parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    bool okH, okM, okS = true;
    const int h = asciiNumber(parts[0], &okH);
    const int m = asciiNumber(parts[1], &okM);
    const int s = parts.size() == 3 ? asciiNumber(parts[2], &okS) : 0;
    if (!okH || !okM || !okS || parts[0].size() > 2 || parts[1].size() > 2 || (parts.size() == 3 && parts[2].size() > 2))
        return std::nullopt;
    const QTime time(h, m, s);
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

int monthNumber(QStringView month)
{
    static const char *const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    if (month.size() != 3)
        return 0;
    const QString lower = month.toString().toLower();
    for (int i = 0; i < 12; ++i)
        if (lower == QLatin1String(names[i]))
            return i + 1;
    return 0;
}

// "OS.unix=slink:…" and "OS.unix=symlink" of some servers, plain "link" of others.
bool isLinkType(const QString &type)
{
    return type.contains(QLatin1String("slink")) || type.contains(QLatin1String("symlink")) ||
           type == QLatin1String("link");
}

} // namespace

bool looksLikeMLSD(const QString &text)
{
    return text.contains(QLatin1String("type="), Qt::CaseInsensitive);
}

namespace {

// The facts of one MLSD or MLST line: the text before its "; ".
struct LineFacts {
    QString type;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
    std::optional<QString> owner, group, unixMode, perm;
    QString unique;
};

LineFacts readFacts(QStringView facts)
{
    LineFacts f;
    for (QStringView piece : facts.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        while (piece.startsWith(QLatin1Char('=')))
            piece = piece.mid(1);
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QStringView value = trimmedSpaces(piece.mid(eq + 1));
        if (value.isEmpty())
            continue;
        const QString key = trimmedSpaces(piece.left(eq)).toString().toLower();
        if (key == QLatin1String("type"))
            f.type = value.toString().toLower();
        else if (key == QLatin1String("size"))
            f.size = decimal(value);
        else if (key == QLatin1String("modify"))
            f.modified = parseMLSDDate(value.toString());
        else if (key == QLatin1String("unix.owner") || key == QLatin1String("owner"))
            f.owner = value.toString();
        else if (key == QLatin1String("unix.group") || key == QLatin1String("group"))
            f.group = value.toString();
        else if (key == QLatin1String("unix.mode"))
            f.unixMode = value.toString();
        else if (key == QLatin1String("unique"))
            f.unique = value.toString();
        else if (key == QLatin1String("perm"))
            f.perm = value.toString().toLower();
    }
    return f;
}

} // namespace

QList<FTPListItem> parseMLSD(const QString &text, FTPFolderFacts *folder, bool *tooMany)
{
    ItemCollector items(text);
    if (folder)
        *folder = {};
    forEachLine(text, [&](QStringView line) {
        const qsizetype mark = line.indexOf(QLatin1String("; "));
        // Facts, where a line has any, are "key=value;" each: text with none before "; " is a
        // piece of the name before it.
        if (mark < 0 || (mark > 0 && !line.left(mark).contains(QLatin1Char('=')))) {
            items.notAnEntry(line);
            return true;
        }
        LineFacts f = readFacts(line.left(mark));
        if (f.type == QLatin1String("cdir") && folder) {
            folder->unique = f.unique;
            folder->perm = f.perm;
        }
        if (f.type == QLatin1String("pdir") && folder)
            folder->parentUnique = f.unique;
        // The name is everything after the one blank, exactly as sent.
        const QStringView name = line.mid(mark + 2);
        if (f.type == QLatin1String("cdir") || f.type == QLatin1String("pdir") || !isUsableName(name)) {
            items.skipEntry();
            return true;
        }
        FTPListItem item;
        item.name = name.toString();
        item.isDirectory = f.type == QLatin1String("dir");
        item.isHidden = name.startsWith(QLatin1Char('.'));
        item.size = f.size;
        item.modified = f.modified;
        item.mode = symbolicMode(f.unixMode, f.type)
                        .value_or(item.isDirectory ? QStringLiteral("drwxr-xr-x") : QStringLiteral("-rw-r--r--"));
        item.owner = accountName(f.owner.value_or(QString()));
        item.group = accountName(f.group.value_or(QString()));
        item.isLink = isLinkType(f.type);
        item.unique = std::move(f.unique);
        item.perm = std::move(f.perm);
        return items.add(std::move(item));
    });
    return items.take(tooMany);
}

FTPFolderFacts parseMLST(const QString &reply)
{
    // The one line of facts begins with a blank, between the "250-" line and the "250 " line.
    FTPFolderFacts facts;
    forEachLine(reply, [&](QStringView line) {
        const qsizetype mark = line.indexOf(QLatin1String("; "));
        if (!line.startsWith(QLatin1Char(' ')) || mark < 0)
            return true;
        LineFacts f = readFacts(line.left(mark));
        facts = {std::move(f.unique), std::move(f.perm), {}};
        return false;
    });
    return facts;
}

QList<FTPListItem> parseUnix(const QString &text, bool *tooMany)
{
    ItemCollector items(text);
    forEachLine(text, [&](QStringView line) {
        if (line.startsWith(QLatin1String("total ")))
            return true;
        const auto notAnEntry = [&] {
            items.notAnEntry(line);
            return true;
        };
        // The first eight blank-separated fields; the name is the rest of the line after the one
        // blank that ends the date, leading, inner and trailing blanks included.
        QStringView fields[8];
        int count = 0;
        qsizetype i = 0;
        while (count < 8) {
            while (i < line.size() && line[i] == QLatin1Char(' '))
                ++i;
            if (i >= line.size())
                break;
            const qsizetype start = i;
            while (i < line.size() && line[i] != QLatin1Char(' '))
                ++i;
            fields[count++] = line.mid(start, i - start);
        }
        if (count < 8 || i + 1 >= line.size())
            return notAnEntry();
        ++i;
        const QStringView mode = fields[0];
        if (mode.size() < 10 || !QStringView(u"dl-bcps").contains(mode[0]))
            return notAnEntry();
        QStringView name = line.mid(i);
        // Only a link's line carries its target behind the arrow; any other name keeps it.
        if (mode[0] == QLatin1Char('l')) {
            const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
            if (arrow >= 0)
                name = name.left(arrow);
        }
        if (!isUsableName(name)) {
            items.skipEntry();
            return true;
        }
        FTPListItem item;
        item.name = name.toString();
        item.isDirectory = mode[0] == QLatin1Char('d');
        item.isHidden = name.startsWith(QLatin1Char('.'));
        item.size = decimal(fields[4]);
        item.modified = parseUnixDate(fields[5].toString(), fields[6].toString(), fields[7].toString());
        item.mode = mode.toString();
        item.owner = accountName(fields[2].toString());
        item.group = accountName(fields[3].toString());
        item.isLink = mode[0] == QLatin1Char('l');
        return items.add(std::move(item));
    });
    return items.take(tooMany);
}

std::optional<QDateTime> parseMLSDDate(const QString &value)
{
    const QList<QStringView> pieces = QStringView(value).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringView first = pieces.isEmpty() ? QStringView(value) : pieces.first();
    if (first.size() < 14)
        return std::nullopt;
    bool ok[6];
    const int year = asciiNumber(first.mid(0, 4), &ok[0]);
    const int month = asciiNumber(first.mid(4, 2), &ok[1]);
    const int day = asciiNumber(first.mid(6, 2), &ok[2]);
    const int hour = asciiNumber(first.mid(8, 2), &ok[3]);
    const int minute = asciiNumber(first.mid(10, 2), &ok[4]);
    const int second = asciiNumber(first.mid(12, 2), &ok[5]);
    for (bool b : ok)
        if (!b)
            return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

std::optional<QDateTime> parseUnixDate(const QString &month, const QString &day, const QString &yearOrTime)
{
    const int monthValue = monthNumber(month);
    bool dayOk = false;
    const int dayValue = asciiNumber(day, &dayOk);
    if (!monthValue || !dayOk || day.size() > 2)
        return std::nullopt;
    int year = 0;
    QTime time(0, 0);
    if (yearOrTime.contains(QLatin1Char(':'))) {
        const std::optional<QTime> clock = clockTime(yearOrTime);
        if (!clock)
            return std::nullopt;
        time = *clock;
        year = QDate::currentDate().year();
    } else {
        bool yearOk = false;
        year = asciiNumber(yearOrTime, &yearOk);
        if (!yearOk || yearOrTime.size() != 4)
            return std::nullopt;
    }
    const QDate date(year, monthValue, dayValue);
    if (!date.isValid())
        return std::nullopt;
    const QDateTime result(date, time, Qt::LocalTime);
    return result.isValid() ? std::optional<QDateTime>(result) : std::nullopt;
}

std::optional<QString> symbolicMode(const std::optional<QString> &unixMode, const QString &type)
{
    if (!unixMode)
        return std::nullopt;
    const QString &value = *unixMode;
    if (value.size() == 10 && (value.contains(QLatin1Char('-')) || value.contains(QLatin1Char('r'))))
        return value;
    quint64 bits = 0;
    bool any = false;
    for (const QChar c : value) {
        if (!c.isNumber())
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('7'))
            return std::nullopt;
        bits = bits * 8 + quint64(c.unicode() - '0');
        if (bits > std::numeric_limits<quint32>::max())
            return std::nullopt;
        any = true;
    }
    if (!any)
        return std::nullopt;
    QString mode;
    if (type == QLatin1String("dir"))
        mode = QStringLiteral("d");
    else if (isLinkType(type))
        mode = QStringLiteral("l");
    else
        mode = QStringLiteral("-");
    for (int shift : {6, 3, 0}) {
        const quint64 group = (bits >> shift) & 7;
        mode += QLatin1Char(group & 4 ? 'r' : '-');
        mode += QLatin1Char(group & 2 ? 'w' : '-');
        mode += QLatin1Char(group & 1 ? 'x' : '-');
    }
    return mode;
}

QString accountName(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("-"))
        return QStringLiteral("-");
    for (const QChar c : trimmed)
        if (!c.isNumber())
            return trimmed;
    return QStringLiteral("-");
}

} // namespace FTPClient
