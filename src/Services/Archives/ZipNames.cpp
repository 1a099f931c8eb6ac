// How the reader turns a record's name bytes and DOS stamp into text and a date.
#include "Services/Archives/ZipArchiveService.h"

#include "Services/Text/TextFileEncoding.h"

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

QString decodeFileName(QByteArrayView bytes, bool utf8Flag)
{
    using E = TextFileEncoding;
    // Most names are plain ASCII, which every step reads alike; spare them the converters.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    if (utf8Flag || isValidUTF8(bytes))
        if (auto text = TextFileEncodings::decodeStrict(bytes, E::utf8))
            return *text;
    for (const E encoding : {E::cp932, E::shiftJIS, E::utf8})
        if (auto text = TextFileEncodings::decodeStrict(bytes, encoding))
            return *text;
    return QString::fromUtf8(bytes);
}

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
    const QDate day1 = QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
    if (!day1.isValid())
        return std::nullopt;
    const QDateTime result = QDateTime(day1, QTime(0, 0)).addSecs(hour * 3600 + minute * 60 + second);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

} // namespace ZipArchiveService
