#include "Services/Ftp/FTPListParser.h"

#include "Models/Paths.h"

#include <QHash>
#include <QSet>
#include <QStringView>
#include <algorithm>
#include <limits>

namespace FTPClient {

namespace {

// What the answer's first bytes may hold before its line ends are known: past this without a
// CR LF, every LF ends a line.
constexpr qsizetype lineEndsDecidedWithin = 64 * 1024;
// The longest line read: the facts or fields of an entry and the longest name. A longer one gives
// no row, and is not held while it comes.
constexpr qsizetype longestLine = longestName + 16 * 1024;
// What an entry costs besides its texts, as the window holds a big folder at its peak: its item
// while the listing is read, the table that keeps each name once, and its rows (the pane's and
// the listing cache's). Measured: 500,000 entries of 39-character names cost 242 MB.
constexpr qint64 entryOverhead = 360;

// A listed name may only ever name one entry inside the listed folder.
bool isUsableName(QStringView name)
{
    return !name.isEmpty() && name.size() <= longestName && name != u"." && name != u".." &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The texts many entries of a listing repeat (modes, owners, groups, perm facts) kept once, each
// entry sharing that copy.
class SharedTexts {
public:
    QString of(QStringView text)
    {
        if (text.isEmpty())
            return QString();
        if (const auto it = m_texts.constFind(text); it != m_texts.constEnd())
            return *it;
        QString kept = text.toString();
        // The key views the characters of its own value, which the table holds.
        m_texts.insert(QStringView(kept), kept);
        return kept;
    }

private:
    QHash<QStringView, QString> m_texts;
};

// The items of a listing as they are parsed: each name once, the first line's, within the cost
// of listingCostCap.
class ItemCollector {
public:
    // False once the cost is passed: the parse stops there. The item counts once the line after
    // it shows its name is whole; a name already listed stays the first line's.
    bool add(FTPListItem &&item)
    {
        settle();
        if (m_tooMany)
            return false;
        m_items.append(std::move(item));
        m_pending = true;
        return true;
    }
    // A line that is a whole entry the listing leaves out (the folder itself), or none at all.
    void skipEntry() { settle(); }
    // A line of MLSD that is no entry of its own: the server sent a name holding an LF as a line
    // break, so the name comes split and this is its rest. It goes back onto that entry's name,
    // so the row is the item the server holds (a name no command can send, which every step then
    // refuses, naming it), not one named by its first piece, which may not exist or be another
    // item's. A name that could not be one in this folder, or grows past longestName, is no row.
    void piece(QStringView line)
    {
        if (!m_pending || m_broken)
            return;
        QString &name = m_items.last().name;
        if (name.size() + 1 + line.size() > longestName || line.contains(QLatin1Char('/')) ||
            line.contains(QChar(0))) {
            m_broken = true;
            return;
        }
        name += QLatin1Char('\n');
        name += line;
    }
    // A line too long to be read: a piece of a name longer than any.
    void overlongPiece() { m_broken = m_pending; }
    QList<FTPListItem> take(bool *tooMany)
    {
        settle();
        if (tooMany)
            *tooMany = m_tooMany;
        return std::move(m_items);
    }
    bool tooMany() const { return m_tooMany; }
    qsizetype count() const { return m_items.size() - (m_pending ? 1 : 0); }

private:
    // Ends the last entry: what cannot be one name in this folder, or repeats one, is no row.
    void settle()
    {
        if (!m_pending)
            return;
        m_pending = false;
        const FTPListItem &last = m_items.last();
        if (m_broken || m_names.contains(last.name)) {
            m_items.removeLast();
        } else {
            m_cost += listingCost(last);
            m_names.insert(last.name);
            // Refused as a whole: a part would pass for the folder.
            m_tooMany = m_cost > listingCostCap;
        }
        m_broken = false;
    }

    QSet<QString> m_names;
    QList<FTPListItem> m_items;
    qint64 m_cost = 0;
    bool m_tooMany = false;
    bool m_pending = false;
    bool m_broken = false;
};

std::optional<qint64> decimal(QStringView text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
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
    for (int i = 0; i < 12; ++i)
        if (month.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

// An ls -l date, its year given for a date that names a time instead.
std::optional<QDateTime> unixDate(QStringView month, QStringView day, QStringView yearOrTime, int thisYear)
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
        year = thisYear;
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

std::optional<QDateTime> mlsdDate(QStringView value)
{
    const qsizetype dot = value.indexOf(QLatin1Char('.'));
    // A fraction after the seconds goes; a value that begins with its dot is read past it.
    QStringView first = value;
    if (dot == 0)
        first = value.mid(1).split(QLatin1Char('.'), Qt::SkipEmptyParts).value(0);
    else if (dot > 0)
        first = value.left(dot);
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

// "OS.unix=slink:…" and "OS.unix=symlink" of some servers, plain "link" of others.
bool isLinkType(QStringView type)
{
    return type.contains(QLatin1String("slink")) || type.contains(QLatin1String("symlink")) || type == u"link";
}

bool isKey(QStringView key, const char *name)
{
    return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// A "type" fact's value, lower-cased.
QString typeOf(QStringView value, SharedTexts &texts)
{
    static const QString known[] = {QStringLiteral("file"), QStringLiteral("dir"), QStringLiteral("cdir"),
                                    QStringLiteral("pdir")};
    for (const QString &type : known)
        if (value.compare(type, Qt::CaseInsensitive) == 0)
            return type;
    return texts.of(value.toString().toLower());
}

// The facts of one MLSD or MLST line: the text before its "; ".
struct LineFacts {
    QString type;
    std::optional<qint64> size;
    QStringView modify;
    QStringView owner, ownerName, group, groupName, unixMode, perm;
    QStringView unique;
};

LineFacts readFacts(QStringView facts, SharedTexts &texts)
{
    LineFacts f;
    for (QStringView piece : facts.tokenize(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        while (piece.startsWith(QLatin1Char('=')))
            piece = piece.mid(1);
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QStringView value = piece.mid(eq + 1).trimmed();
        if (value.isEmpty())
            continue;
        const QStringView key = piece.left(eq).trimmed();
        if (isKey(key, "type"))
            f.type = typeOf(value, texts);
        else if (isKey(key, "size"))
            f.size = decimal(value);
        else if (isKey(key, "modify"))
            f.modify = value;
        // proftpd gives the account's name beside its number; pure-ftpd the number alone.
        else if (isKey(key, "unix.ownername"))
            f.ownerName = value;
        else if (isKey(key, "unix.owner") || isKey(key, "owner") || isKey(key, "unix.uid"))
            f.owner = value;
        else if (isKey(key, "unix.groupname"))
            f.groupName = value;
        else if (isKey(key, "unix.group") || isKey(key, "group") || isKey(key, "unix.gid"))
            f.group = value;
        else if (isKey(key, "unix.mode"))
            f.unixMode = value;
        else if (isKey(key, "unique"))
            f.unique = value;
        else if (isKey(key, "perm"))
            f.perm = value;
    }
    return f;
}

// An owner or group as shown, kept once per listing.
QString sharedAccount(QStringView text, SharedTexts &texts)
{
    const QStringView trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("-") : texts.of(trimmed);
}

} // namespace

qint64 listingCost(const FTPListItem &item)
{
    return entryOverhead +
           2 * qint64(item.name.size() + item.unique.size() + item.owner.size() + item.group.size() + item.mode.size());
}

struct ListingReader::State {
    explicit State(Format format) : format(format), thisYear(QDate::currentDate().year()) {}

    enum class Ends { unknown, crlf, lf };

    // Hands every whole line of `buffer` to `line`; what is left is the start of the next one.
    void readLines(bool atEnd)
    {
        if (ends == Ends::unknown) {
            // Decided by the first bytes alone, however the answer comes in pieces.
            const qsizetype crlf = buffer.indexOf("\r\n");
            if (crlf >= 0 && crlf < lineEndsDecidedWithin)
                ends = Ends::crlf;
            else if (atEnd || buffer.size() > lineEndsDecidedWithin)
                ends = Ends::lf;
            else
                return;
        }
        const QByteArrayView end = ends == Ends::crlf ? QByteArrayView("\r\n") : QByteArrayView("\n");
        qsizetype start = 0;
        while (!collector.tooMany()) {
            const qsizetype at = buffer.indexOf(end, start);
            if (at < 0)
                break;
            take(start, at - start);
            start = at + end.size();
        }
        if (atEnd && start < buffer.size() && !collector.tooMany()) {
            qsizetype length = buffer.size() - start;
            // The last line's LF alone, where the lines end in CR LF.
            if (ends == Ends::crlf && buffer.endsWith('\n'))
                --length;
            take(start, length);
            start = buffer.size();
        }
        buffer.remove(0, start);
        // A line that outgrows any entry is not held: its bytes go as they come, up to its end.
        if (buffer.size() > longestLine) {
            if (!overlong)
                overlongLine();
            overlong = true;
            // A CR at the cut may begin the CR LF that ends the line.
            buffer = buffer.endsWith('\r') ? QByteArray("\r") : QByteArray();
        }
    }

    void take(qsizetype start, qsizetype length)
    {
        if (std::exchange(overlong, false))
            return; // the end of a line too long to read
        if (length == 0)
            return;
        if (length > longestLine) {
            overlongLine();
            return;
        }
        // Nearly every line is ASCII and goes into the one line buffer as it is; the others are
        // decoded as the program keeps a server's bytes.
        const char *bytes = buffer.constData() + start;
        if (std::all_of(bytes, bytes + length, [](char c) { return uchar(c) < 0x80; })) {
            line.resize(length);
            QChar *out = line.data();
            for (qsizetype i = 0; i < length; ++i)
                out[i] = QLatin1Char(bytes[i]);
        } else {
            line = Paths::fromNative(QByteArray::fromRawData(bytes, length));
        }
        if (format == Format::mlsd)
            mlsdLine(line);
        else
            unixLine(line);
    }

    // A line too long to read: in MLSD it may be the rest of a name, which is then longer than any.
    void overlongLine()
    {
        if (format == Format::mlsd)
            collector.overlongPiece();
    }

    void mlsdLine(QStringView line)
    {
        const qsizetype mark = line.indexOf(QLatin1String("; "));
        // Facts, where a line has any, are "key=value;" each: text with none before "; " is a
        // piece of the name before it.
        if (mark < 0 || (mark > 0 && !line.left(mark).contains(QLatin1Char('=')))) {
            collector.piece(line);
            return;
        }
        const LineFacts f = readFacts(line.left(mark), texts);
        sawFacts = sawFacts || !f.type.isEmpty();
        if (f.type == QLatin1String("cdir")) {
            folder.unique = f.unique.toString();
            folder.perm = f.perm.isEmpty() ? std::nullopt : std::optional<QString>(f.perm.toString().toLower());
        }
        if (f.type == QLatin1String("pdir"))
            folder.parentUnique = f.unique.toString();
        // The name is everything after the one blank, exactly as sent.
        const QStringView name = line.mid(mark + 2);
        if (f.type == QLatin1String("cdir") || f.type == QLatin1String("pdir") || !isUsableName(name)) {
            collector.skipEntry();
            return;
        }
        FTPListItem item;
        item.name = name.toString();
        item.isDirectory = f.type == QLatin1String("dir");
        item.isHidden = name.startsWith(QLatin1Char('.'));
        item.size = f.size;
        if (!f.modify.isEmpty()) {
            if (f.modify != lastModify) {
                lastModify = f.modify.toString();
                lastModified = mlsdDate(f.modify);
            }
            item.modified = lastModified;
        }
        item.mode = modeOf(f.unixMode, f.type, item.isDirectory);
        item.owner = sharedAccount(f.ownerName.isEmpty() ? f.owner : f.ownerName, texts);
        item.group = sharedAccount(f.groupName.isEmpty() ? f.group : f.groupName, texts);
        item.isLink = isLinkType(f.type);
        item.unique = f.unique.toString();
        if (!f.perm.isEmpty())
            item.perm = texts.of(f.perm.toString().toLower());
        collector.add(std::move(item));
    }

    // The mode a unix.mode fact gives, or the default of the kind; kept once per listing.
    QString modeOf(QStringView unixMode, const QString &type, bool isDirectory)
    {
        if (unixMode.isEmpty())
            return isDirectory ? QStringLiteral("drwxr-xr-x") : QStringLiteral("-rw-r--r--");
        if (unixMode != lastUnixMode || type != lastType) {
            lastUnixMode = unixMode.toString();
            lastType = type;
            lastMode = texts.of(symbolicMode(lastUnixMode, type).value_or(
                isDirectory ? QStringLiteral("drwxr-xr-x") : QStringLiteral("-rw-r--r--")));
        }
        return lastMode;
    }

    void unixLine(QStringView line)
    {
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
        // No entry (a total, a trailer): passed over, never joined onto an entry.
        if (count < 8 || i + 1 >= line.size())
            return;
        ++i;
        const QStringView mode = fields[0];
        if (mode.size() < 10 || !QStringView(u"dl-bcps").contains(mode[0]))
            return;
        QStringView name = line.mid(i);
        // Only a link's line carries its target behind the arrow; any other name keeps it.
        if (mode[0] == QLatin1Char('l')) {
            const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
            if (arrow >= 0)
                name = name.left(arrow);
        }
        if (!isUsableName(name))
            return;
        FTPListItem item;
        item.name = name.toString();
        item.isDirectory = mode[0] == QLatin1Char('d');
        item.isHidden = name.startsWith(QLatin1Char('.'));
        item.size = decimal(fields[4]);
        if (fields[5] != lastDate[0] || fields[6] != lastDate[1] || fields[7] != lastDate[2]) {
            for (int f = 0; f < 3; ++f)
                lastDate[f] = fields[5 + f].toString();
            lastUnixDate = unixDate(fields[5], fields[6], fields[7], thisYear);
        }
        item.modified = lastUnixDate;
        item.mode = texts.of(mode);
        item.owner = sharedAccount(fields[2], texts);
        item.group = sharedAccount(fields[3], texts);
        item.isLink = mode[0] == QLatin1Char('l');
        collector.add(std::move(item));
    }

    const Format format;
    const int thisYear;
    Ends ends = Ends::unknown;
    QByteArray buffer;
    QString line; // the line being read
    bool overlong = false;
    bool sawFacts = false;
    ItemCollector collector;
    SharedTexts texts;
    FTPFolderFacts folder;
    // What the line before gave: most entries of a folder share their date and mode.
    QString lastModify;
    std::optional<QDateTime> lastModified;
    QString lastUnixMode, lastType, lastMode;
    QString lastDate[3];
    std::optional<QDateTime> lastUnixDate;
};

ListingReader::ListingReader(Format format) : d(std::make_unique<State>(format)) {}

ListingReader::~ListingReader() = default;

bool ListingReader::feed(QByteArrayView bytes)
{
    if (d->collector.tooMany())
        return false;
    d->buffer.append(bytes.data(), bytes.size());
    d->readLines(false);
    return !d->collector.tooMany();
}

QList<FTPListItem> ListingReader::finish(FTPFolderFacts *folder)
{
    if (!d->collector.tooMany())
        d->readLines(true);
    d->buffer = QByteArray();
    if (folder)
        *folder = d->folder;
    return d->collector.take(nullptr);
}

bool ListingReader::tooMany() const
{
    return d->collector.tooMany();
}

qsizetype ListingReader::count() const
{
    return d->collector.count();
}

bool ListingReader::sawFacts() const
{
    return d->sawFacts;
}

bool looksLikeMLSD(const QString &text)
{
    return text.contains(QLatin1String("type="), Qt::CaseInsensitive);
}

namespace {

QList<FTPListItem> parseText(ListingReader::Format format, const QString &text, FTPFolderFacts *folder, bool *tooMany)
{
    ListingReader reader(format);
    reader.feed(Paths::toNative(text));
    QList<FTPListItem> items = reader.finish(folder);
    if (tooMany)
        *tooMany = reader.tooMany();
    return items;
}

} // namespace

QList<FTPListItem> parseMLSD(const QString &text, FTPFolderFacts *folder, bool *tooMany)
{
    return parseText(ListingReader::Format::mlsd, text, folder, tooMany);
}

QList<FTPListItem> parseUnix(const QString &text, bool *tooMany)
{
    return parseText(ListingReader::Format::unix, text, nullptr, tooMany);
}

FTPFolderFacts parseMLST(const QString &reply)
{
    // The one line of facts begins with a blank, between the "250-" line and the "250 " line.
    SharedTexts texts;
    for (QStringView line : QStringView(reply).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype mark = line.indexOf(QLatin1String("; "));
        if (!line.startsWith(QLatin1Char(' ')) || mark < 0)
            continue;
        const LineFacts f = readFacts(line.left(mark), texts);
        return {f.unique.toString(), f.perm.isEmpty() ? std::nullopt : std::optional<QString>(f.perm.toString().toLower()),
                {}};
    }
    return {};
}

std::optional<QDateTime> parseMLSDDate(const QString &value)
{
    return mlsdDate(value);
}

std::optional<QDateTime> parseUnixDate(const QString &month, const QString &day, const QString &yearOrTime)
{
    return unixDate(month, day, yearOrTime, QDate::currentDate().year());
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
    return trimmed.isEmpty() ? QStringLiteral("-") : trimmed;
}

} // namespace FTPClient
