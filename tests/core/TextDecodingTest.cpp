/*
 * Checks how raw bytes are given an encoding and turned into text. Detection settles on a kind
 * from the first 4096 bytes and the first preferred language; decoding starts from that kind,
 * tries other multi-byte candidates when the whole text does not fit, and throws DecodeError when
 * none does. Most tests are tables run by one loop that prints the row's name on failure.
 * Languages are passed explicitly wherever the result depends on them, so the machine's own
 * settings do not matter.
 */
#include "Services/Text/TextDecoding.h"

#include <QLocale>
#include <gtest/gtest.h>

using TextDecoding::Kind;

namespace {

// fromHex skips characters that are not hex digits, so a space in a literal only groups the bytes.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

const char *kindName(Kind k)
{
    // Indexed by the enumerator's value, so the order must follow the declaration of Kind, and a
    // new kind needs its name at the same position.
    static const char *names[] = {"utf8", "sjisFamily", "eucJP", "utf16LE", "utf16BE", "windows1252",
                                  "windows1250", "windows1251", "windows1253", "windows1254", "windows1257",
                                  "gb18030", "big5", "eucKR", "cp949"};
    return names[static_cast<int>(k)];
}

// count bytes of ASCII text in which the first `oddZeros` pairs end in a NUL byte.
QByteArray pairsEndingInNul(int pairs, int oddZeros)
{
    // The result has 2 * pairs bytes: (100, 30) gives 200 bytes with 30 NULs, all at odd offsets,
    // where UTF-16 LE keeps the high byte of an ASCII character.
    QByteArray b;
    for (int i = 0; i < pairs; ++i)
        b.append('a').append(i < oddZeros ? '\0' : 'b');
    return b;
}

// English leaves Windows-1252 as the only legacy candidate; Japanese brings in Shift_JIS and
// EUC-JP.
const QStringList en{"en-US"};
const QStringList ja{"ja-JP", "ja"};

} // namespace

TEST(TextDecoding, DetectsMarksUTF8AndUTF16)
{
    struct Row {
        const char *name;
        QByteArray bytes;
        Kind expected;
    };
    // With English preferred, an expected windows1252 means that both UTF-8 and UTF-16 were
    // refused. A mark decides by itself, even before invalid bytes. A character cut at the end is
    // tolerated only if it could still be completed: E3 81 lacks just a third byte, but E0 must be
    // followed by A0..BF, so E0 80 is already wrong. The NUL test needs at least four bytes and 30
    // % of the pairs.
    const Row rows[] = {
        {"empty", {}, Kind::utf8},
        {"UTF-8 mark alone", hex("efbbbf"), Kind::utf8},
        {"UTF-8 mark before invalid bytes", hex("efbbbfff"), Kind::utf8},
        {"FF FE and one byte", hex("fffe41"), Kind::utf16LE},
        {"FE FF", hex("feff0041"), Kind::utf16BE},
        // FF FE 00 00 is no UTF-16 mark; the bytes are neither UTF-8 nor NUL-aligned.
        {"FF FE 00 00", hex("fffe000041004200"), Kind::windows1252},
        {"ASCII as UTF-16 LE without a mark", hex("41004200"), Kind::utf16LE},
        {"ASCII as UTF-16 BE without a mark", hex("00410042"), Kind::utf16BE},
        {"three bytes are too few for the NUL test", hex("410042"), Kind::utf8},
        {"30 % of the pairs end in NUL", pairsEndingInNul(100, 30), Kind::utf16LE},
        {"29 % of the pairs end in NUL", pairsEndingInNul(100, 29), Kind::utf8},
        {"strict UTF-8", QByteArray("caf\xC3\xA9 \xE2\x82\xAC"), Kind::utf8},
        {"three-byte character cut at the end", hex("41e381"), Kind::utf8},
        {"four-byte character cut at the end", hex("41f09f"), Kind::utf8},
        {"overlong C0 80", hex("41c080"), Kind::windows1252},
        {"overlong E0 80 80", hex("41e08080"), Kind::windows1252},
        {"surrogate ED A0 80", hex("41eda080"), Kind::windows1252},
        {"above U+10FFFF", hex("41f4908080"), Kind::windows1252},
        {"lone F5", hex("41f5"), Kind::windows1252},
        {"cut sequence with a bad second byte", hex("41e080"), Kind::windows1252},
        {"cut sequence with a non-continuation byte", hex("41e341"), Kind::windows1252},
    };
    // Comparing names instead of enumerators makes a failure readable.
    for (const Row &r : rows)
        EXPECT_STREQ(kindName(TextDecoding::detect(r.bytes, en)), kindName(r.expected)) << r.name;
}

TEST(TextDecoding, LooksOnlyAtTheFirst4096Bytes)
{
    // A character cut by the window does not spoil UTF-8; damage after it is not seen.
    QByteArray cut = QByteArray(4094, 'a') + "\xE3\x81\x82" + "\xFF";
    // The window ends after E3 81, at offsets 4094 and 4095. That is the valid start of a
    // character, and the FF at offset 4097 lies outside.
    EXPECT_EQ(TextDecoding::detect(cut, en), Kind::utf8);
    // Had the NULs been counted, half of all pairs would end in one, well over the 30 % that means
    // UTF-16 LE.
    QByteArray late = QByteArray(4096, 'a') + QByteArray(4096, '\0');
    EXPECT_EQ(TextDecoding::detect(late, en), Kind::utf8);
}

TEST(TextDecoding, LegacyCandidatesFollowTheFirstPreferredLanguage)
{
    struct Row {
        const char *name;
        QStringList languages;
        QByteArray bytes;
        Kind expected;
    };
    // BF cannot start a UTF-8 character, so detection goes on to the legacy sets. All six bytes
    // have a character in both Windows-1252 and Windows-1250, so only the language can decide.
    const QByteArray latin = hex("5a61bf f3b3e6"); // "Zażółć" in Windows-1250
    // Since both sets accept these bytes, the result shows which one was tried first.
    const QByteArray big5AndGB = hex("a4a4a4e5"); // valid in both Big5 and GB 18030
    // A candidate that refuses the bytes passes them on. Big5 has no trail byte 30, so the
    // four-byte form 81 30 81 30 ends up as GB 18030 even for zh-TW. EUC-KR needs both bytes at A1
    // or above, so 81 41 moves Korean text on to CP949. Japanese is decided by score instead: E0
    // A1 E0 A1 is two kanji in either encoding, and the tie goes to Shift_JIS. When every
    // multi-byte candidate refuses, Windows-1252 remains.
    const Row rows[] = {
        {"en-US", {"en-US"}, latin, Kind::windows1252},
        {"only the first language counts", {"en-US", "pl"}, latin, Kind::windows1252},
        {"pl", {"pl-PL"}, latin, Kind::windows1250},
        {"cs", {"cs"}, latin, Kind::windows1250},
        {"ru", {"ru-RU"}, hex("cff0e8e2e5f2"), Kind::windows1251},
        {"el", {"el-GR"}, hex("e3e5e9e1"), Kind::windows1253},
        {"tr", {"tr"}, hex("f0fe"), Kind::windows1254},
        {"lt", {"lt-LT"}, hex("e0e8"), Kind::windows1257},
        {"C locale", {"C"}, latin, Kind::windows1252},
        {"no preferred language", {}, latin, Kind::windows1252},
        {"unlisted language", {"fi-FI"}, latin, Kind::windows1252},
        {"zh-Hant-TW tries Big5 first", {"zh-Hant-TW"}, big5AndGB, Kind::big5},
        {"zh-TW tries Big5 first", {"zh-TW"}, big5AndGB, Kind::big5},
        {"zh-HK tries Big5 first", {"zh-HK"}, big5AndGB, Kind::big5},
        {"zh-Hans tries GB 18030 first", {"zh-Hans-CN"}, big5AndGB, Kind::gb18030},
        {"zh tries GB 18030 first", {"zh"}, big5AndGB, Kind::gb18030},
        {"zh-TW, GB 18030 four-byte form", {"zh-TW"}, hex("d6d081308130"), Kind::gb18030},
        {"zh, neither", {"zh-CN"}, hex("41ff"), Kind::windows1252},
        {"ko, EUC-KR", {"ko-KR"}, hex("c7d1b1b9"), Kind::eucKR},
        {"ko, trail byte in 41..5A", {"ko-KR"}, hex("c7d18141"), Kind::cp949},
        {"ko, neither", {"ko"}, hex("8130"), Kind::windows1252},
        {"ko, lead byte cut at the end", {"ko"}, hex("c7d1b1"), Kind::eucKR},
        {"ja, Shift_JIS", ja, hex("93fa967b8cea"), Kind::sjisFamily},
        {"ja, EUC-JP outscores Shift_JIS", ja, hex("c6fccbdcb8ec"), Kind::eucJP},
        {"ja, a tie goes to Shift_JIS", ja, hex("e0a1e0a1"), Kind::sjisFamily},
        {"ja, Shift_JIS ending in a lone lead byte", ja, hex("93fa967b8c"), Kind::sjisFamily},
        // Half-width katakana score nothing in Shift_JIS, so the same bytes read as EUC-JP kanji win.
        {"ja, half-width katakana alone", ja, hex("b1b2b3"), Kind::eucJP},
        {"ja, valid in neither", ja, hex("8081"), Kind::windows1252},
        {"ja, pure ASCII with NUL-free bytes is UTF-8 first", ja, QByteArray("plain"), Kind::utf8},
    };
    for (const Row &r : rows)
        EXPECT_STREQ(kindName(TextDecoding::detect(r.bytes, r.languages)), kindName(r.expected)) << r.name;
}

TEST(TextDecoding, DecodesWithTheDetectedKind)
{
    struct Row {
        const char *name;
        QStringList languages;
        QByteArray bytes;
        // True when the bytes are only the start of a longer text: a character cut at the end is
        // then dropped instead of failing the decoding.
        bool partial;
        const char *text; // UTF-8
        // Finer than Kind: sjisFamily is reported as Shift_JIS, or as CP932 once a lead byte in
        // F0..FC occurs.
        const char *label;
    };
    // The surrogate rows depend on position. A high half at the very end may be a cut pair, so
    // partial drops it; a half in the middle, or a low one without its partner, becomes U+FFFD. In
    // 3D D8 00 DE 00 DC the units D83D DE00 form U+1F600 and DC00 is left alone. Literals such as
    // "\xBD" "B" are split because a hex escape takes in every hex digit that follows, and B is
    // one.
    const Row rows[] = {
        {"empty", en, {}, false, "", "UTF-8"},
        {"UTF-8 mark alone", en, hex("efbbbf"), false, "", "UTF-8"},
        {"UTF-8 cut with partial", en, hex("41e381"), true, "A", "UTF-8"},
        {"UTF-16 LE by mark", en, hex("fffe41004200"), false, "AB", "UTF-16 LE"},
        {"UTF-16 BE by mark", en, hex("feff00410042"), false, "AB", "UTF-16 BE"},
        {"UTF-16 LE of odd length with partial", en, hex("fffe410042"), true, "A", "UTF-16 LE"},
        {"UTF-16 LE ending in a high surrogate", en, hex("fffe410034d8"), true, "A", "UTF-16 LE"},
        {"UTF-16 BE ending in a high surrogate", en, hex("feff0041d834"), true, "A", "UTF-16 BE"},
        {"UTF-16 mark alone", en, hex("fffe"), false, "", "UTF-16 LE"},
        // A half of a surrogate pair without its partner stands as U+FFFD; whole pairs stay.
        {"UTF-16 LE with a lone high surrogate", en, hex("fffe410000d84200"), false, "A\xEF\xBF\xBD" "B", "UTF-16 LE"},
        {"UTF-16 BE with a lone low surrogate, partial", en, hex("feff0041dc000042"), true, "A\xEF\xBF\xBD" "B", "UTF-16 BE"},
        {"UTF-16 LE with a pair and a lone half", en, hex("fffe3dd800de00dc"), false, "\xF0\x9F\x98\x80\xEF\xBF\xBD", "UTF-16 LE"},
        {"Windows-1252", en, hex("636166e92e"), false, "caf\xC3\xA9.", "Windows-1252"},
        // The whole text is at hand: its last byte starts no character that a window split.
        {"Windows-1252 ending in a UTF-8 lead byte", en, hex("636166e9"), false, "caf\xC3\xA9", "Windows-1252"},
        {"Windows-1250", {"pl"}, hex("bf f3b3e6"), false, "\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "Windows-1250"},
        {"Shift_JIS label", ja, hex("93fa967b"), false, "\xE6\x97\xA5\xE6\x9C\xAC", "Shift_JIS"},
        {"CP932 label for a lead byte in F0..FC", ja, hex("93faf040"), false, "\xE6\x97\xA5\xEE\x80\x80", "CP932"},
        {"CP932 label for an IBM extension", ja, hex("fa40"), false, "\xE2\x85\xB0", "CP932"},
        {"Shift_JIS partial drops a lone lead byte", ja, hex("93fa967b8c"), true, "\xE6\x97\xA5\xE6\x9C\xAC", "Shift_JIS"},
        {"EUC-JP", ja, hex("c6fccbdcb8ec"), false, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "EUC-JP"},
        {"EUC-JP partial", ja, hex("c6fccbdcb8"), true, "\xE6\x97\xA5\xE6\x9C\xAC", "EUC-JP"},
        {"GB 18030", {"zh-CN"}, hex("d6d0cec4"), false, "\xE4\xB8\xAD\xE6\x96\x87", "GB18030"},
        {"Big5", {"zh-TW"}, hex("a4a4a4e5"), false, "\xE4\xB8\xAD\xE6\x96\x87", "Big5"},
        {"Big5 partial", {"zh-TW"}, hex("a4a4a4"), true, "\xE4\xB8\xAD", "Big5"},
        {"EUC-KR", {"ko"}, hex("c7d1b1b9"), false, "\xED\x95\x9C\xEA\xB5\xAD", "EUC-KR"},
        {"CP949", {"ko"}, hex("c7d18141"), false, "\xED\x95\x9C\xEA\xB0\x82", "CP949"},
    };
    for (const Row &r : rows) {
        // Caught for each row, so one failed decoding is reported by name and the remaining rows
        // still run.
        try {
            const DecodedText d = TextDecoding::decode(r.bytes, r.partial, r.languages);
            EXPECT_EQ(d.text, QString::fromUtf8(r.text)) << r.name;
            EXPECT_EQ(d.encodingLabel, r.label) << r.name;
            // Each label must also be one that TextFileEncodings can turn back into an encoding.
            EXPECT_TRUE(TextFileEncodings::fromRaw(d.encodingLabel).has_value()) << r.name;
        } catch (const TextDecoding::DecodeError &) {
            ADD_FAILURE() << r.name << ": decoding failed";
        }
    }
}

TEST(TextDecoding, DropsOnlyTheFirstUTF8Mark)
{
    // The first EF BB BF is the mark and goes away. The second is content and stays as U+FEFF.
    const DecodedText d = TextDecoding::decode(hex("efbbbfefbbbf41"), false, en);
    EXPECT_EQ(d.text, QString(QChar(0xFEFF)) + "A");
}

// The kind is chosen from the first 4096 bytes; when the rest does not fit it, another multi-byte
// candidate of the language that takes the whole text reads it.
TEST(TextDecoding, TheWholeTextDecidesWhenItsHeadMisleads)
{
    // A line is 41 bytes, so the loop stops at 100 lines or 4100 bytes, and the detection window
    // holds nothing but ASCII.
    QByteArray preamble;
    while (preamble.size() <= 4096)
        preamble += "The Project Gutenberg Etext of Rashomon\r\n";
    // Pushes what follows past the window. An 'a' is one byte in all the encodings involved, so
    // the padding does not shift the pairing of the bytes after it.
    const QByteArray padding(5000, 'a');
    // The declaration is plain content here: the row that uses it expects CP949 in spite of it.
    const QByteArray prolog = "<?xml version=\"1.0\" encoding=\"euc-kr\"?>\r\n";
    struct Row {
        const char *name;
        QStringList languages;
        QByteArray bytes;
        QString text;
        const char *label;
    };
    const Row rows[] = {
        // The head is ASCII, so UTF-8; the Japanese after it has trail bytes 0x80 and 0xA0.
        {"Shift_JIS after a long English preamble", ja, preamble + hex("8380834182a088a00d0a"),
         QString::fromLatin1(preamble) + QString::fromUtf8("\u30E0\u30A2\u3042\u5516\r\n"), "Shift_JIS"},
        // Half-width katakana read as EUC-JP pairs outscore Shift_JIS in the head; later Shift_JIS
        // characters the EUC-JP converter would take for control characters.
        {"Shift_JIS whose head reads as EUC-JP", ja, hex("b1b2b3b4") + padding + hex("8341838088a0"),
         QString::fromUtf8("\uFF71\uFF72\uFF73\uFF74") + QString::fromLatin1(padding) + QString::fromUtf8("\u30A2\u30E0\u5516"),
         "Shift_JIS"},
        // Declared "euc-kr", but later characters exist only in CP949, with lead bytes above and
        // below A1.
        {"CP949 after an EUC-KR head", {"ko-KR"}, prolog + hex("c7d1b1b9beee") + padding + hex("c641b05a8c63"),
         QString::fromLatin1(prolog) + QString::fromUtf8("\uD55C\uAD6D\uC5B4") + QString::fromLatin1(padding) +
             QString::fromUtf8("\uD78D\uCEBA\uB620"),
         "CP949"},
    };
    for (const Row &r : rows) {
        // With partial, damaged UTF-8 can also be repaired with U+FFFD. Running both ways shows
        // that a candidate which fits the whole text is preferred to such a repair.
        for (bool partial : {false, true}) {
            // Adds the row and the mode to each failure below, including the one in the handler,
            // which names neither.
            SCOPED_TRACE(std::string(r.name) + (partial ? ", partial" : ""));
            try {
                const DecodedText d = TextDecoding::decode(r.bytes, partial, r.languages);
                EXPECT_EQ(d.text, r.text);
                EXPECT_EQ(d.encodingLabel, r.label);
            } catch (const TextDecoding::DecodeError &) {
                ADD_FAILURE() << "decoding failed";
            }
        }
    }
}

TEST(TextDecoding, FailsWhenNoCandidateTakesTheWholeText)
{
    struct Row {
        const char *name;
        QStringList languages;
        QByteArray bytes;
    };
    // Far enough from the end that dropping a cut character cannot remove it.
    const QByteArray lateDamage = QByteArray(5000, 'a') + "\xFF" + "bcde";
    // In most rows the head is fine and the damage comes late or at the very end. FF would be a
    // letter in Windows-1252, yet the first row must throw: a single-byte set accepts nearly
    // anything, so it is no second choice once the head has passed as UTF-8. The Greek row shows
    // that a single-byte set can fail too, as D2 has no character in Windows-1253.
    const Row rows[] = {
        {"UTF-8 with damage after the sample", en, lateDamage},
        {"UTF-8 cut at the end of a long text", en, QByteArray(5000, 'a') + hex("e381")},
        {"UTF-16 of odd length", en, hex("fffe410042")},
        {"Shift_JIS with damage after the sample", ja, hex("93fa") + QByteArray(5000, 'a') + hex("80")},
        {"Shift_JIS cut at the end", ja, hex("93fa967b8c")},
        {"Big5 cut after the sample", {"zh-TW"}, hex("a4a4") + QByteArray(5000, 'a') + hex("a4")},
        {"Windows-1253 byte without a character", {"el"}, hex("e3d2")},
    };
    for (const Row &r : rows)
        EXPECT_THROW(TextDecoding::decode(r.bytes, false, r.languages), TextDecoding::DecodeError) << r.name;

    // With partial, damaged UTF-8 is shown with a replacement character.
    const DecodedText repaired = TextDecoding::decode(lateDamage, true, en);
    // One bad byte gives exactly one U+FFFD, and the text after it is kept.
    EXPECT_EQ(repaired.text, QString(5000, 'a') + QChar(0xFFFD) + "bcde");
    EXPECT_EQ(repaired.encodingLabel, "UTF-8");
}

TEST(TextDecoding, PreferredLanguagesComeFromTheSystem)
{
    EXPECT_EQ(TextDecoding::systemPreferredLanguages(), QLocale::system().uiLanguages());
    // Called without languages, so the system's list applies. ASCII is UTF-8 whatever that list
    // holds, which keeps the result the same on every machine.
    EXPECT_EQ(TextDecoding::detect(QByteArray("plain")), Kind::utf8);
}

TEST(TextDecoding, SingleByteTextLooksIntentional)
{
    // Most rows add up to 100 scalars, so the repeat counts can be read as percentages.
    const auto repeat = [](const char *utf8, int n) { return QString::fromUtf8(utf8).repeated(n); };
    struct Row {
        const char *name;
        QString text;
        bool expected;
    };
    // The rows stand on both sides of each limit. Up to 15 % non-ASCII passes without a closer
    // look. Above that, the non-ASCII part must be mostly letters (12 of 16 is too few), letters
    // must make up 40 % of the text (24 + 16 passes, 20 + 16 does not), and three non-ASCII
    // scalars are too few to judge by. In the last row the eight combining accents are the whole
    // non-ASCII part, so it passes only if marks count as letters.
    const Row rows[] = {
        {"seven scalars", QStringLiteral("abcdefg"), false},
        {"eight letters", QStringLiteral("abcdefgh"), true},
        {"too few letters", QStringLiteral("12345678 !?"), false},
        {"15 % non-ASCII", repeat("a", 85) + repeat("\xC3\xA9", 15), true},
        {"16 non-ASCII, 12 letters", repeat("a", 84) + repeat("\xC3\xA9", 12) + repeat("\xC2\xA9", 4), false},
        {"16 non-ASCII letters, 40 % letters", repeat("a", 24) + repeat("1", 60) + repeat("\xC3\xA9", 16), true},
        {"16 non-ASCII letters, under 40 % letters", repeat("a", 20) + repeat("1", 64) + repeat("\xC3\xA9", 16), false},
        {"three non-ASCII among few scalars", QString::fromUtf8("abcdefgh\xC3\xA9\xC3\xA9\xC3\xA9"), false},
        {"marks count as letters", repeat("a", 8) + repeat("\xCC\x81", 8), true},
    };
    for (const Row &r : rows)
        EXPECT_EQ(TextDecoding::singleByteTextLooksIntentional(r.text), r.expected) << r.name;
}
