/*
 * Checks the strict conversion between text and bytes for every supported encoding, and the labels
 * that name the encodings. One table holds a text and its exact bytes for each encoding and is run
 * in both directions. Other tables hold input that must be refused: both directions answer with an
 * empty optional instead of putting in a replacement character. Byte order marks are left to the
 * caller.
 */
#include "Services/Text/TextFileEncoding.h"

#include <gtest/gtest.h>

namespace {

// Characters that are not hex digits are skipped by fromHex.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// Bytes written and read back exactly; every row is checked in both directions.
struct Golden {
    TextFileEncoding encoding;
    const char *text; // UTF-8 source
    const char *bytes; // hex
};

// The samples are chosen for their different byte lengths. U+1D11E needs a surrogate pair, D834
// DD1E, so UTF-16 LE stores 34 D8 1E DD. In EUC-JP half-width katakana take the prefix 8E and the
// JIS X 0212 character the prefix 8F, which makes it three bytes long. In GB 18030 U+0080 needs
// the four-byte form 81 30 81 30.
const Golden goldens[] = {
    {TextFileEncoding::utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", "61c3a9e282acf09d849e"},
    // 0x5C stays a backslash, 0x8160 is the full-width tilde, 0x8740 the circled one.
    {TextFileEncoding::cp932, "\\\xEF\xBD\x9E\xE2\x91\xA0\xEF\xBD\xB1\xE6\xBC\xA2", "5c816087" "40b18abf"},
    {TextFileEncoding::shiftJIS, "\\\xEF\xBD\x9E\xE2\x91\xA0\xEF\xBD\xB1\xE6\xBC\xA2", "5c816087" "40b18abf"},
    // Kanji, half-width katakana, full-width tilde and a JIS X 0212 character.
    {TextFileEncoding::eucJP, "\xE6\xBC\xA2\xEF\xBD\xB1\xEF\xBD\x9E\xCB\x98", "b4c18eb1a1c18fa2af"},
    // No byte-order mark: the writer puts one in front itself.
    {TextFileEncoding::utf16LE, "A\xE2\x82\xAC\xF0\x9D\x84\x9E", "4100ac2034d81edd"},
    {TextFileEncoding::utf16BE, "A\xE2\x82\xAC\xF0\x9D\x84\x9E", "004120acd834dd1e"},
    {TextFileEncoding::windows1252, "\xE2\x82\xAC\xC3\xA9\xC5\xBD", "80e98e"},
    {TextFileEncoding::windows1250, "\xC4\x85\xC5\x81\xC5\x9A", "b9a38c"},
    {TextFileEncoding::windows1251, "\xD0\x96\xD1\x8F\xD0\x82", "c6ff80"},
    {TextFileEncoding::windows1253, "\xCE\xA9\xCE\xAC\xCE\x85", "d9dca1"},
    {TextFileEncoding::windows1254, "\xC4\x9F\xC5\x9E", "f0de"},
    {TextFileEncoding::windows1257, "\xC4\x85\xC5\xA0\xC4\x84", "e0d0c0"},
    {TextFileEncoding::gb18030, "\xE4\xB8\xAD\xE2\x82\xAC\xC2\x80", "d6d0a2e381308130"},
    {TextFileEncoding::big5, "\xE4\xB8\xAD\xE6\x96\x87", "a4a4a4e5"},
    {TextFileEncoding::eucKR, "\xED\x95\x9C\xEA\xB5\xAD", "c7d1b1b9"},
    // 0x8141 exists only in the unified Hangul extension of code page 949.
    {TextFileEncoding::cp949, "\xEA\xB0\x82\xED\x95\x9C", "8141c7d1"},
};

} // namespace

TEST(TextFileEncoding, GoldenBytesBothWays)
{
    // An encoding added to the list without a row here fails at once.
    ASSERT_EQ(std::size(goldens), std::size(TextFileEncodings::all));
    for (const Golden &g : goldens) {
        const QString label = TextFileEncodings::rawValue(g.encoding);
        const QString text = QString::fromUtf8(g.text);
        const QByteArray bytes = hex(g.bytes);
        const auto encoded = TextFileEncodings::encode(text, g.encoding);
        // ASSERT leaves the test here, because reading an empty optional below would be undefined
        // behaviour.
        ASSERT_TRUE(encoded.has_value()) << label.toStdString();
        // Compared as hex so that a failure shows readable bytes.
        EXPECT_EQ(encoded->toHex(), bytes.toHex()) << label.toStdString();
        const auto decoded = TextFileEncodings::decodeStrict(bytes, g.encoding);
        ASSERT_TRUE(decoded.has_value()) << label.toStdString();
        EXPECT_EQ(*decoded, text) << label.toStdString();
    }
}

TEST(TextFileEncoding, StrictConversionRefusesWhatTheTableLacks)
{
    struct Row {
        TextFileEncoding encoding;
        const char *text;
    };
    // The EUC-KR row uses U+AC02, the character that CP949 stores as 81 41 in the table above.
    const Row unencodable[] = {
        {TextFileEncoding::cp932, "\xE3\x80\x9C"}, // wave dash: the tables hold only the full-width tilde
        {TextFileEncoding::shiftJIS, "\xE3\x80\x9C"},
        {TextFileEncoding::shiftJIS, "\xC2\xA5"}, // the yen sign is not 0x5C
        {TextFileEncoding::windows1252, "\xE3\x81\x82"},
        {TextFileEncoding::eucKR, "\xEA\xB0\x82"},
    };
    for (const Row &r : unencodable)
        EXPECT_FALSE(TextFileEncodings::encode(QString::fromUtf8(r.text), r.encoding).has_value())
            << TextFileEncodings::rawValue(r.encoding).toStdString();
    // A lone surrogate has no UTF-8 form.
    EXPECT_FALSE(TextFileEncodings::encode(QString(QChar(0xD800)), TextFileEncoding::utf8).has_value());

    struct Bad {
        TextFileEncoding encoding;
        const char *bytes;
    };
    // C0 80 is an overlong form, E3 81 and 81 are cut characters, and D6 D0 81 30 81 lacks the
    // last byte of a four-byte form. Lone surrogates are refused here, whereas
    // TextDecoding::decode shows them as U+FFFD.
    const Bad undecodable[] = {
        {TextFileEncoding::utf8, "c080"}, {TextFileEncoding::utf8, "e381"}, {TextFileEncoding::cp932, "a0"},
        {TextFileEncoding::shiftJIS, "81"}, {TextFileEncoding::gb18030, "d6d0813081"},
        // Halves of surrogate pairs without their partners: high, low, and a high before a letter.
        {TextFileEncoding::utf16LE, "410000d84200"}, {TextFileEncoding::utf16BE, "0041dc00"},
        {TextFileEncoding::utf16LE, "34d84100"},
    };
    for (const Bad &b : undecodable)
        EXPECT_FALSE(TextFileEncodings::decodeStrict(hex(b.bytes), b.encoding).has_value()) << b.bytes;
}

TEST(TextFileEncoding, ByteOrderMarksAreNotConsumedByTheConverter)
{
    const QString feff(QChar(0xFEFF));
    // The mark comes back as an ordinary U+FEFF, so a caller that does not want it in the text has
    // to remove it.
    EXPECT_EQ(TextFileEncodings::decodeStrict(hex("fffe4100"), TextFileEncoding::utf16LE), feff + "A");
    EXPECT_EQ(TextFileEncodings::decodeStrict(hex("feff0041"), TextFileEncoding::utf16BE), feff + "A");
    EXPECT_EQ(TextFileEncodings::decodeStrict(hex("efbbbf41"), TextFileEncoding::utf8), feff + "A");
    // Encoding adds no mark either: "A" is just its own two bytes, or one in UTF-8.
    EXPECT_EQ(TextFileEncodings::encode(QStringLiteral("A"), TextFileEncoding::utf16LE)->toHex(), "4100");
    EXPECT_EQ(TextFileEncodings::encode(QStringLiteral("A"), TextFileEncoding::utf8)->toHex(), "41");
}

TEST(TextFileEncoding, LabelsAreExactAndCaseSensitive)
{
    // Compared by index, so the order must be that of TextFileEncodings::all.
    const char *labels[] = {"UTF-8", "CP932", "Shift_JIS", "EUC-JP", "UTF-16 LE", "UTF-16 BE",
                            "Windows-1252", "Windows-1250", "Windows-1251", "Windows-1253", "Windows-1254",
                            "Windows-1257", "GB18030", "Big5", "EUC-KR", "CP949"};
    for (size_t i = 0; i < std::size(labels); ++i) {
        EXPECT_EQ(TextFileEncodings::rawValue(TextFileEncodings::all[i]), labels[i]);
        EXPECT_EQ(TextFileEncodings::fromRaw(labels[i]), TextFileEncodings::all[i]) << labels[i];
    }
    // Near misses are refused as well: another case, a missing space, an empty label.
    EXPECT_FALSE(TextFileEncodings::fromRaw("utf-8").has_value());
    EXPECT_FALSE(TextFileEncodings::fromRaw("UTF-16LE").has_value());
    EXPECT_FALSE(TextFileEncodings::fromRaw("").has_value());
}
