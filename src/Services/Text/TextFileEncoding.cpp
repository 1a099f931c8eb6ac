#include "Services/Text/TextFileEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace TextFileEncodings {

QString rawValue(TextFileEncoding e)
{
    switch (e) {
    case TextFileEncoding::utf8: return QStringLiteral("UTF-8");
    case TextFileEncoding::cp932: return QStringLiteral("CP932");
    case TextFileEncoding::shiftJIS: return QStringLiteral("Shift_JIS");
    case TextFileEncoding::eucJP: return QStringLiteral("EUC-JP");
    case TextFileEncoding::utf16LE: return QStringLiteral("UTF-16 LE");
    case TextFileEncoding::utf16BE: return QStringLiteral("UTF-16 BE");
    case TextFileEncoding::windows1252: return QStringLiteral("Windows-1252");
    case TextFileEncoding::windows1250: return QStringLiteral("Windows-1250");
    case TextFileEncoding::windows1251: return QStringLiteral("Windows-1251");
    case TextFileEncoding::windows1253: return QStringLiteral("Windows-1253");
    case TextFileEncoding::windows1254: return QStringLiteral("Windows-1254");
    case TextFileEncoding::windows1257: return QStringLiteral("Windows-1257");
    case TextFileEncoding::gb18030: return QStringLiteral("GB18030");
    case TextFileEncoding::big5: return QStringLiteral("Big5");
    case TextFileEncoding::eucKR: return QStringLiteral("EUC-KR");
    case TextFileEncoding::cp949: return QStringLiteral("CP949");
    }
    return {};
}

std::optional<TextFileEncoding> fromRaw(const QString &label)
{
    for (TextFileEncoding e : all)
        if (rawValue(e) == label)
            return e;
    return std::nullopt;
}

const char *converterName(TextFileEncoding e)
{
    switch (e) {
    case TextFileEncoding::utf8: return "UTF-8";
    case TextFileEncoding::cp932: return "windows-31j";
    // The converters know Shift_JIS by the same Microsoft table as windows-31j (0x5C stays a
    // backslash, 0x8160 is the full-width tilde); only the label that decoding picks tells the
    // two apart.
    case TextFileEncoding::shiftJIS: return "Shift_JIS";
    case TextFileEncoding::eucJP: return "EUC-JP";
    case TextFileEncoding::utf16LE: return "UTF-16LE";
    case TextFileEncoding::utf16BE: return "UTF-16BE";
    case TextFileEncoding::windows1252: return "windows-1252";
    case TextFileEncoding::windows1250: return "windows-1250";
    case TextFileEncoding::windows1251: return "windows-1251";
    case TextFileEncoding::windows1253: return "windows-1253";
    case TextFileEncoding::windows1254: return "windows-1254";
    case TextFileEncoding::windows1257: return "windows-1257";
    case TextFileEncoding::gb18030: return "GB18030";
    case TextFileEncoding::big5: return "Big5";
    case TextFileEncoding::eucKR: return "EUC-KR";
    // "CP949" names a different table in the converters and decodes wrongly.
    case TextFileEncoding::cp949: return "windows-949";
    }
    return "UTF-8";
}

std::optional<QByteArray> encode(const QString &text, TextFileEncoding e)
{
    QStringEncoder encoder(converterName(e), QStringConverter::Flag::Stateless);
    if (!encoder.isValid())
        return std::nullopt;
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

std::optional<QString> decodeStrict(QByteArrayView bytes, TextFileEncoding e)
{
    // Qt's own UTF-8 and UTF-16 decoders silently drop an initial mark unless told otherwise;
    // callers decide themselves which mark to strip.
    QStringDecoder decoder(converterName(e),
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // The UTF-16 converters pass a surrogate without its partner through as it is; such text has
    // no form in any encoding, and would turn into something else at its next conversion.
    if ((e == TextFileEncoding::utf16LE || e == TextFileEncoding::utf16BE) && hasUnpairedSurrogate(text))
        return std::nullopt;
    return text;
}

namespace {
// The index of the first surrogate at or after `from` that has no partner, or -1.
qsizetype nextUnpairedSurrogate(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return i;
    }
    return -1;
}
} // namespace

bool hasUnpairedSurrogate(QStringView text)
{
    return nextUnpairedSurrogate(text, 0) >= 0;
}

void replaceUnpairedSurrogates(QString &text)
{
    for (qsizetype i = nextUnpairedSurrogate(text, 0); i >= 0; i = nextUnpairedSurrogate(text, i + 1))
        text[i] = QChar::ReplacementCharacter;
}

} // namespace TextFileEncodings
