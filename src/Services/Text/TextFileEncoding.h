// The sixteen encodings in which plain text is shown, read and written. The raw value of each
// is also the label the user sees.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

enum class TextFileEncoding {
    utf8, cp932, shiftJIS, eucJP, utf16LE, utf16BE,
    windows1252, windows1250, windows1251, windows1253, windows1254, windows1257,
    gb18030, big5, eucKR, cp949,
};

namespace TextFileEncodings {
inline constexpr TextFileEncoding all[] = {
    TextFileEncoding::utf8, TextFileEncoding::cp932, TextFileEncoding::shiftJIS, TextFileEncoding::eucJP,
    TextFileEncoding::utf16LE, TextFileEncoding::utf16BE, TextFileEncoding::windows1252,
    TextFileEncoding::windows1250, TextFileEncoding::windows1251, TextFileEncoding::windows1253,
    TextFileEncoding::windows1254, TextFileEncoding::windows1257, TextFileEncoding::gb18030,
    TextFileEncoding::big5, TextFileEncoding::eucKR, TextFileEncoding::cp949,
};

QString rawValue(TextFileEncoding encoding);
// Exact, case-sensitive match of one of the sixteen labels.
std::optional<TextFileEncoding> fromRaw(const QString &label);

// The converter name the platform's converters know the encoding by.
const char *converterName(TextFileEncoding encoding);

// Strict conversion: nothing when a character cannot be written in the encoding. Never writes a
// byte-order mark; whoever stores UTF-16 puts the mark in front.
std::optional<QByteArray> encode(const QString &text, TextFileEncoding encoding);
// Strict conversion: nothing when the bytes are not valid in the encoding (no substitution). A
// leading byte-order mark is not removed here: it becomes U+FEFF like any other character.
// A UTF-16 unit that is half of a surrogate pair without its other half is invalid too.
std::optional<QString> decodeStrict(QByteArrayView bytes, TextFileEncoding encoding);
// Whether the text holds half of a surrogate pair without the other half.
bool hasUnpairedSurrogate(QStringView text);
// Puts U+FFFD in the place of each such half.
void replaceUnpairedSurrogates(QString &text);
} // namespace TextFileEncodings
