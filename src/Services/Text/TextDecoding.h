// Guesses the encoding of a run of bytes and turns the bytes into text with the label of the
// encoding used. Pure functions, safe on any thread; the only outside state read is the user's
// preferred-language list, which picks the order of the legacy code pages.
#pragma once

#include "Services/Text/TextFileEncoding.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <exception>

// A decoded text and the label (a TextFileEncoding raw value) of the encoding it came from.
struct DecodedText {
    QString text;
    QString encodingLabel;
    bool operator==(const DecodedText &) const = default;
};

namespace TextDecoding {

// What detection found. sjisFamily is Shift_JIS or CP932, settled only when decoding.
enum class Kind {
    utf8, sjisFamily, eucJP, utf16LE, utf16BE,
    windows1252, windows1250, windows1251, windows1253, windows1254, windows1257,
    gb18030, big5, eucKR, cp949,
};

// Decoding failed. It carries no message: every caller words the failure itself.
class DecodeError : public std::exception {
public:
    enum class Reason { failed };
    Reason reason() const { return Reason::failed; }
    const char *what() const noexcept override { return "text decoding failed"; }
};

// The encoding text of the kind is read in. Shift_JIS and CP932 share their bytes but for the
// CP932 extensions, so a sjisFamily text reads as CP932.
TextFileEncoding encodingOf(Kind kind);

// The user's preferred languages, most preferred first (tags such as "en-US").
QStringList systemPreferredLanguages();

// The encoding family of the first 4096 bytes; never fails, empty input is utf8.
Kind detect(QByteArrayView data);
Kind detect(QByteArrayView data, const QStringList &preferredLanguages);

// Decodes the whole input with the kind detected from its head. With allowingPartial the bytes
// are the head of a longer file, so a character cut by the end is dropped instead of failing.
// Throws DecodeError.
DecodedText decode(QByteArrayView data, bool allowingPartial);
DecodedText decode(QByteArrayView data, bool allowingPartial, const QStringList &preferredLanguages);

// The whole input, decoded only when every byte decodes: as decode without allowingPartial,
// except that damaged UTF-16 (a half of a surrogate pair alone) fails instead of being shown
// with a replacement character: no character of the text stands for bytes it does not hold, and
// writing it back cannot put a replacement character over them. Throws DecodeError.
DecodedText decodeExactly(QByteArrayView data);
DecodedText decodeExactly(QByteArrayView data, const QStringList &preferredLanguages);

// Whether text decoded from a single-byte code page looks like real text rather than binary.
bool singleByteTextLooksIntentional(const QString &text);

} // namespace TextDecoding
