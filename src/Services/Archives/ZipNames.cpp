// How the reader turns a record's name bytes and DOS stamp into text and a date.
#include "Services/Archives/ZipArchiveService.h"

#include "Services/Text/TextFileEncoding.h"

#include <QHash>
#include <algorithm>

namespace ZipArchiveService {

bool isValidUTF8(QByteArrayView bytes)
{
    int pending = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (pending == 0) {
            if (b < 0x80)
                continue;
            if ((b & 0xE0) == 0xC0)
                pending = 1;
            else if ((b & 0xF0) == 0xE0)
                pending = 2;
            else if ((b & 0xF8) == 0xF0)
                pending = 3;
            else
                return false;
        } else {
            if (b < 0x80 || b > 0xBF)
                return false;
            --pending;
        }
    }
    return pending == 0;
}

std::optional<QString> decodeKnownFileName(QByteArrayView bytes, bool utf8Flag, bool *doubleByte)
{
    using E = TextFileEncoding;
    if (doubleByte)
        *doubleByte = false;
    // Most names are plain ASCII, which every step reads alike; spare them the converters.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    if (utf8Flag || isValidUTF8(bytes))
        if (auto text = TextFileEncodings::decodeStrict(bytes, E::utf8))
            return text;
    for (const E encoding : {E::cp932, E::shiftJIS, E::utf8})
        if (auto text = TextFileEncodings::decodeStrict(bytes, encoding)) {
            if (doubleByte)
                *doubleByte = encoding != E::utf8;
            return text;
        }
    return std::nullopt;
}

QByteArray slashedName(QByteArrayView bytes, bool doubleByte)
{
    QByteArray out = bytes.toByteArray();
    for (qsizetype i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        // The lead bytes of code page 932 (a superset of Shift_JIS's): the next byte belongs to
        // the character, whatever its value.
        if (doubleByte && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)))
            ++i;
        else if (b == '\\')
            out[i] = '/';
    }
    return out;
}

QString decodeFileName(QByteArrayView bytes, bool utf8Flag)
{
    if (auto text = decodeKnownFileName(bytes, utf8Flag))
        return *text;
    return QString::fromUtf8(bytes);
}

namespace {

// The local zone's offset on a day, when it is the same all day long. Asking the system for a
// local time costs a look at the zone file each time (about 20 µs), far more than the rest of a
// directory record; archives hold few distinct days, so each day is asked once per thread.
std::optional<int> steadyOffset(const QDate &day)
{
    thread_local QHash<qint64, std::optional<int>> offsets;
    const auto it = offsets.constFind(day.toJulianDay());
    if (it != offsets.cend())
        return *it;
    const int morning = QDateTime(day, QTime(0, 0)).offsetFromUtc();
    const int evening = QDateTime(day, QTime(23, 59, 59)).offsetFromUtc();
    std::optional<int> offset;
    if (morning == evening)
        offset = morning;
    if (offsets.size() > 100000)
        offsets.clear();
    offsets.insert(day.toJulianDay(), offset);
    return offset;
}

} // namespace

std::optional<QDateTime> dateFromDOS(quint16 date, quint16 time)
{
    const int year = ((date >> 9) & 0x7F) + 1980;
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int hour = (time >> 11) & 0x1F;
    const int minute = (time >> 5) & 0x3F;
    const int second = (time & 0x1F) * 2;
    // Month 0, day 0, minute 63 and the like carry over into the neighbouring unit, so a stamp of
    // zeros is the last day of November 1979, as a calendar built from components gives it.
    const int seconds = hour * 3600 + minute * 60 + second;
    const QDate carried = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1 + seconds / 86400);
    if (!carried.isValid())
        return std::nullopt;
    const QTime clock = QTime(0, 0).addSecs(seconds % 86400);
    // The same moment either way; the fixed offset only spares the zone look-up.
    const QDateTime result = [&] {
        if (const std::optional<int> offset = steadyOffset(carried))
            return QDateTime(carried, clock, Qt::OffsetFromUTC, *offset);
        return QDateTime(carried, clock);
    }();
    if (!result.isValid())
        return std::nullopt;
    return result;
}

} // namespace ZipArchiveService
