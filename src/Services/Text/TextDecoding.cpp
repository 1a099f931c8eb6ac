#include "Services/Text/TextDecoding.h"

#include <QLocale>
#include <QStringDecoder>
#include <algorithm>
#include <optional>
#include <vector>

namespace TextDecoding {

namespace {

using Bytes = QByteArrayView;
using E = TextFileEncoding;

constexpr qsizetype sampleLimit = 4096;

inline uchar at(Bytes d, qsizetype i) { return static_cast<uchar>(d[i]); }
inline bool in(uchar b, uchar lo, uchar hi) { return b >= lo && b <= hi; }

bool accepts(Bytes bytes, E encoding)
{
    return TextFileEncodings::decodeStrict(bytes, encoding).has_value();
}

// One legacy candidate of the language's list.
enum class LegacySlot {
    sjisFamily, eucJP, windows1252, windows1250, windows1251, windows1253, windows1254,
    windows1257, gb18030, big5, korean,
};

// ---- Byte-order marks, UTF-8 and UTF-16 without a mark ----

std::optional<Kind> utf16FromBOM(Bytes s)
{
    if (s.size() < 2)
        return std::nullopt;
    if (at(s, 0) == 0xFE && at(s, 1) == 0xFF)
        return Kind::utf16BE;
    if (at(s, 0) == 0xFF && at(s, 1) == 0xFE) {
        // FF FE 00 00 is the mark of UTF-32 LE, not of UTF-16.
        if (s.size() >= 4 && at(s, 2) == 0 && at(s, 3) == 0)
            return std::nullopt;
        return Kind::utf16LE;
    }
    return std::nullopt;
}

std::optional<Kind> detectBOM(Bytes s)
{
    if (s.size() >= 3 && at(s, 0) == 0xEF && at(s, 1) == 0xBB && at(s, 2) == 0xBF)
        return Kind::utf8;
    return utf16FromBOM(s);
}

bool secondByteIsStrict(uchar lead, uchar second, bool haveSecond)
{
    if (!haveSecond)
        return true;
    switch (lead) {
    case 0xE0: return second >= 0xA0; // overlong
    case 0xED: return second <= 0x9F; // surrogates
    case 0xF0: return second >= 0x90; // overlong
    case 0xF4: return second <= 0x8F; // above U+10FFFF
    default: return true;
    }
}

// The sequence at index with `need` continuation bytes. One cut short by the end of the sample
// is accepted when the sample may end inside a character, so that a character split by the
// 4096-byte window does not spoil UTF-8.
bool utf8SequenceIsStrict(Bytes d, qsizetype index, int need, bool tailMayBeCut)
{
    const qsizetype available = std::min<qsizetype>(need, d.size() - index - 1);
    if (available < need && !tailMayBeCut)
        return false;
    for (qsizetype k = 1; k <= available; ++k)
        if (!in(at(d, index + k), 0x80, 0xBF))
            return false;
    return secondByteIsStrict(at(d, index), available >= 1 ? at(d, index + 1) : 0, available >= 1);
}

bool isValidUTF8(Bytes d, bool tailMayBeCut)
{
    qsizetype i = 0;
    while (i < d.size()) {
        const uchar b = at(d, i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int need;
        if (in(b, 0xC2, 0xDF))
            need = 1;
        else if (in(b, 0xE0, 0xEF))
            need = 2;
        else if (in(b, 0xF0, 0xF4))
            need = 3;
        else
            return false;
        if (!utf8SequenceIsStrict(d, i, need, tailMayBeCut))
            return false;
        i += need + 1;
    }
    return true;
}

std::optional<Kind> utf16FromNullAlignment(Bytes s)
{
    if (s.size() < 4)
        return std::nullopt;
    const qsizetype even = s.size() & ~qsizetype(1);
    qint64 e = 0, o = 0;
    for (qsizetype i = 0; i < even; i += 2) {
        e += at(s, i) == 0;
        o += at(s, i + 1) == 0;
    }
    const qint64 pairs = s.size() / 2;
    if (o * 10 >= pairs * 3 && e * 3 < o)
        return Kind::utf16LE;
    if (e * 10 >= pairs * 3 && o * 3 < e)
        return Kind::utf16BE;
    return std::nullopt;
}

// ---- Legacy candidates ----

std::vector<LegacySlot> legacySlots(const QStringList &preferredLanguages)
{
    using S = LegacySlot;
    const QString tag = preferredLanguages.isEmpty() ? QString() : preferredLanguages.first().toLower();
    const QString language = tag.section(QLatin1Char('-'), 0, 0);
    const auto isOneOf = [&](std::initializer_list<const char *> codes) {
        return std::any_of(codes.begin(), codes.end(), [&](const char *c) { return language == QLatin1String(c); });
    };
    for (const char *prefix : {"zh-hant", "zh-tw", "zh-hk", "zh-mo"})
        if (tag.startsWith(QLatin1String(prefix)))
            return {S::big5, S::gb18030, S::windows1252};
    if (tag.startsWith(QLatin1String("zh")))
        return {S::gb18030, S::big5, S::windows1252};
    if (language == QLatin1String("ja"))
        return {S::sjisFamily, S::eucJP, S::windows1252};
    if (isOneOf({"de", "en", "fr", "es", "it", "nl", "pt"}))
        return {S::windows1252};
    if (isOneOf({"pl", "cs", "sk", "hu", "hr"}))
        return {S::windows1250};
    if (isOneOf({"ru", "uk", "bg", "sr"}))
        return {S::windows1251};
    if (language == QLatin1String("el"))
        return {S::windows1253};
    if (language == QLatin1String("tr"))
        return {S::windows1254};
    if (isOneOf({"et", "lv", "lt"}))
        return {S::windows1257};
    if (language == QLatin1String("ko"))
        return {S::korean, S::windows1252};
    return {S::windows1252};
}

// Shift_JIS: A1..DF stand alone (half-width katakana); these lead a two-byte character.
inline bool isSJISLead(uchar b) { return in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC); }

int scoreSJIS(Bytes d)
{
    int score = 0;
    qsizetype i = 0;
    while (i < d.size()) {
        const uchar b = at(d, i);
        if (b < 0x80 || in(b, 0xA1, 0xDF)) {
            ++i;
            continue;
        }
        if (!isSJISLead(b) || i + 1 >= d.size())
            return -1;
        const uchar t = at(d, i + 1);
        if (!(in(t, 0x40, 0x7E) || in(t, 0x80, 0xFC)))
            return -1;
        score += 2;
        i += 2;
    }
    return score;
}

Bytes trimIncompleteSJIS(Bytes d)
{
    qsizetype i = 0;
    while (i < d.size()) {
        if (isSJISLead(at(d, i))) {
            if (i == d.size() - 1)
                return d.first(i);
            i += 2;
        } else {
            ++i;
        }
    }
    return d;
}

int scoreEUC(Bytes d)
{
    int score = 0;
    qsizetype i = 0;
    const qsizetype n = d.size();
    while (i < n) {
        const uchar b = at(d, i);
        if (b < 0x80) {
            ++i;
        } else if (b == 0x8F) { // JIS X 0212
            if (i + 2 >= n || !in(at(d, i + 1), 0xA1, 0xFE) || !in(at(d, i + 2), 0xA1, 0xFE))
                return -1;
            score += 2;
            i += 3;
        } else if (b == 0x8E) { // half-width katakana
            if (i + 1 >= n || !in(at(d, i + 1), 0xA1, 0xDF))
                return -1;
            score += 1;
            i += 2;
        } else if (in(b, 0xA1, 0xFE)) {
            if (i + 1 >= n || !in(at(d, i + 1), 0xA1, 0xFE))
                return -1;
            score += 2;
            i += 2;
        } else {
            return -1;
        }
    }
    return score;
}

Bytes trimIncompleteEUC(Bytes d)
{
    qsizetype i = 0;
    while (i < d.size()) {
        const uchar b = at(d, i);
        const qsizetype step = b == 0x8F ? 3 : (b == 0x8E || in(b, 0xA1, 0xFE)) ? 2 : 1;
        if (i + step > d.size())
            return d.first(i);
        i += step;
    }
    return d;
}

bool acceptsSJIS(Bytes sample)
{
    const Bytes t = trimIncompleteSJIS(sample);
    const int s = scoreSJIS(t);
    if (s < 0)
        return false;
    if (std::none_of(t.begin(), t.end(), [](char c) { return static_cast<uchar>(c) >= 0x80; }))
        return false;
    if (s < scoreEUC(trimIncompleteEUC(sample)))
        return false; // a tie goes to Shift_JIS
    return accepts(t, E::cp932) || accepts(t, E::shiftJIS);
}

// The double-byte scanners of the Chinese and Korean candidates. Each is true only after at
// least one complete multi-byte character and no invalid one; a lead byte cut by the end ends
// the scan with the answer so far.
struct DoubleByteRules {
    bool (*isLead)(uchar);
    bool (*isTrail)(uchar);
    bool hasFourByteForm; // GB 18030
};

bool scan(Bytes d, const DoubleByteRules &rules)
{
    bool seen = false;
    qsizetype i = 0;
    const qsizetype n = d.size();
    while (i < n) {
        const uchar b = at(d, i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (!rules.isLead(b))
            return false;
        if (i + 1 >= n)
            break;
        const uchar second = at(d, i + 1);
        if (rules.hasFourByteForm && in(second, 0x30, 0x39)) {
            if (i + 3 >= n)
                break;
            if (!in(at(d, i + 2), 0x81, 0xFE) || !in(at(d, i + 3), 0x30, 0x39))
                return false;
            seen = true;
            i += 4;
            continue;
        }
        if (!rules.isTrail(second))
            return false;
        seen = true;
        i += 2;
    }
    return seen;
}

Bytes trimIncomplete(Bytes d, const DoubleByteRules &rules)
{
    qsizetype i = 0;
    const qsizetype n = d.size();
    while (i < n) {
        const uchar b = at(d, i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (!rules.isLead(b))
            return d;
        if (i == n - 1)
            return d.first(i);
        const uchar second = at(d, i + 1);
        if (rules.hasFourByteForm) {
            if (in(second, 0x30, 0x39)) {
                if (i + 4 > n)
                    return d.first(i);
                i += 4;
                continue;
            }
            if (!(in(second, 0x40, 0x7E) || in(second, 0x80, 0xFE)))
                return d;
        }
        i += 2;
    }
    return d;
}

bool leadOf81ToFE(uchar b) { return in(b, 0x81, 0xFE); }
bool a1ToFE(uchar b) { return in(b, 0xA1, 0xFE); }

const DoubleByteRules gb18030Rules{leadOf81ToFE, [](uchar t) { return in(t, 0x40, 0x7E) || in(t, 0x80, 0xFE); }, true};
const DoubleByteRules big5Rules{leadOf81ToFE, [](uchar t) { return in(t, 0x40, 0x7E) || in(t, 0xA1, 0xFE); }, false};
const DoubleByteRules eucKRRules{a1ToFE, a1ToFE, false};
const DoubleByteRules cp949Rules{
    leadOf81ToFE, [](uchar t) { return in(t, 0x41, 0x5A) || in(t, 0x61, 0x7A) || in(t, 0x81, 0xFE); }, false};

bool scanGB18030(Bytes d) { return scan(d, gb18030Rules); }
bool scanBig5(Bytes d) { return scan(d, big5Rules); }
bool scanEUCKR(Bytes d) { return scan(d, eucKRRules); }
bool scanCP949(Bytes d) { return scan(d, cp949Rules); }
Bytes trimIncompleteGB18030(Bytes d) { return trimIncomplete(d, gb18030Rules); }
Bytes trimIncompleteBig5(Bytes d) { return trimIncomplete(d, big5Rules); }
Bytes trimIncompleteEUCKR(Bytes d) { return trimIncomplete(d, eucKRRules); }
Bytes trimIncompleteCP949(Bytes d) { return trimIncomplete(d, cp949Rules); }

// Every character of the bytes is ASCII or a pair of bytes A1 to FE.
bool hasOnlyEUCKRBytes(Bytes d)
{
    return scanEUCKR(d) || std::none_of(d.begin(), d.end(), [](char c) { return static_cast<uchar>(c) >= 0x80; });
}

bool acceptsCP949(Bytes d)
{
    return scanCP949(d) && accepts(trimIncompleteCP949(d), E::cp949);
}

std::optional<Kind> match(LegacySlot slot, Bytes data)
{
    switch (slot) {
    case LegacySlot::sjisFamily:
        return acceptsSJIS(data) ? std::optional(Kind::sjisFamily) : std::nullopt;
    case LegacySlot::eucJP: {
        const Bytes t = trimIncompleteEUC(data);
        return scoreEUC(t) >= 1 && accepts(t, E::eucJP) ? std::optional(Kind::eucJP) : std::nullopt;
    }
    case LegacySlot::windows1252: return Kind::windows1252;
    case LegacySlot::windows1250: return Kind::windows1250;
    case LegacySlot::windows1251: return Kind::windows1251;
    case LegacySlot::windows1253: return Kind::windows1253;
    case LegacySlot::windows1254: return Kind::windows1254;
    case LegacySlot::windows1257: return Kind::windows1257;
    case LegacySlot::gb18030:
        return scanGB18030(data) && accepts(trimIncompleteGB18030(data), E::gb18030) ? std::optional(Kind::gb18030)
                                                                                      : std::nullopt;
    case LegacySlot::big5:
        return scanBig5(data) && accepts(trimIncompleteBig5(data), E::big5) ? std::optional(Kind::big5) : std::nullopt;
    case LegacySlot::korean:
        if (scanEUCKR(data) && accepts(trimIncompleteEUCKR(data), E::eucKR))
            return Kind::eucKR;
        return acceptsCP949(data) ? std::optional(Kind::cp949) : std::nullopt;
    }
    return std::nullopt;
}

// ---- Decoding ----

Bytes droppingUTF8BOM(Bytes d)
{
    if (d.size() >= 3 && at(d, 0) == 0xEF && at(d, 1) == 0xBB && at(d, 2) == 0xBF)
        return d.sliced(3);
    return d;
}

// A UTF-8 head whose end may cut a character: the bytes without the last 1, 2 or 3 when the whole
// does not decode. Nothing when that is not enough: the text is damaged, not cut.
std::optional<QString> decodeUTF8DroppingACutEnd(Bytes d)
{
    for (qsizetype drop = 0; drop <= 3 && drop <= d.size(); ++drop)
        if (auto text = TextFileEncodings::decodeStrict(d.first(d.size() - drop), E::utf8))
            return text;
    return std::nullopt;
}

// Damaged UTF-8 shown with replacement characters.
QString decodeUTF8Repairing(Bytes d)
{
    QStringDecoder repairing(QStringConverter::Utf8,
                             QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return repairing.decode(d);
}

// UTF-16 whose surrogates do not all pair up, shown with a replacement character for each half
// without its partner, so that the text reads the same however it is converted later.
QString decodeUTF16Repairing(Bytes d, bool littleEndian)
{
    QStringDecoder decoder(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(d);
    TextFileEncodings::replaceUnpairedSurrogates(text);
    return text;
}

std::optional<QString> decodeUTF16(Bytes d, bool littleEndian, bool allowingPartial, bool repairing)
{
    const uchar first = littleEndian ? 0xFF : 0xFE, second = littleEndian ? 0xFE : 0xFF;
    if (d.size() >= 2 && at(d, 0) == first && at(d, 1) == second)
        d = d.sliced(2);
    if (d.isEmpty())
        return QString();
    if (allowingPartial) {
        if (d.size() % 2)
            d.chop(1);
        if (d.size() >= 2) {
            const uchar high = littleEndian ? at(d, d.size() - 1) : at(d, d.size() - 2);
            if ((high & 0xFC) == 0xD8) // a high surrogate whose partner was cut off
                d.chop(2);
        }
    }
    if (d.size() % 2)
        return std::nullopt;
    if (auto text = TextFileEncodings::decodeStrict(d, littleEndian ? E::utf16LE : E::utf16BE))
        return text;
    if (!repairing)
        return std::nullopt;
    return decodeUTF16Repairing(d, littleEndian);
}

bool usesCP932Extension(Bytes d)
{
    qsizetype i = 0;
    while (i < d.size()) {
        const uchar b = at(d, i);
        if (isSJISLead(b)) {
            if (b >= 0xF0)
                return true;
            i += 2;
        } else {
            ++i;
        }
    }
    return false;
}

std::optional<DecodedText> decodeSJISFamily(Bytes d)
{
    const bool cp932First = usesCP932Extension(d);
    for (E e : {cp932First ? E::cp932 : E::shiftJIS, cp932First ? E::shiftJIS : E::cp932})
        if (auto text = TextFileEncodings::decodeStrict(d, e))
            return DecodedText{*text, TextFileEncodings::rawValue(e)};
    return std::nullopt;
}

std::optional<DecodedText> strictly(Bytes d, E e)
{
    auto text = TextFileEncodings::decodeStrict(d, e);
    if (!text)
        return std::nullopt;
    return DecodedText{*text, TextFileEncodings::rawValue(e)};
}

bool isSingleByte(LegacySlot slot)
{
    switch (slot) {
    case LegacySlot::windows1252:
    case LegacySlot::windows1250:
    case LegacySlot::windows1251:
    case LegacySlot::windows1253:
    case LegacySlot::windows1254:
    case LegacySlot::windows1257:
        return true;
    default:
        return false;
    }
}

// The whole input decoded as the kind; nothing when its converter refuses the bytes. Damaged
// UTF-8 is not repaired here; damaged UTF-16 only when repairing.
std::optional<DecodedText> decodeAs(Kind kind, Bytes data, bool allowingPartial, bool repairing)
{
    const auto trimmedIfPartial = [&](Bytes (*trim)(Bytes)) { return allowingPartial ? trim(data) : data; };
    switch (kind) {
    case Kind::utf8: {
        const Bytes body = droppingUTF8BOM(data);
        if (!allowingPartial)
            return strictly(body, E::utf8);
        if (auto text = decodeUTF8DroppingACutEnd(body))
            return DecodedText{*text, TextFileEncodings::rawValue(E::utf8)};
        return std::nullopt;
    }
    case Kind::sjisFamily: return decodeSJISFamily(trimmedIfPartial(trimIncompleteSJIS));
    case Kind::eucJP: {
        // The converter takes bytes 80 to A0 for control characters, so Shift_JIS would pass for
        // EUC-JP nonsense; the scanner's byte rules decide what is EUC-JP.
        const Bytes body = trimmedIfPartial(trimIncompleteEUC);
        return scoreEUC(body) >= 0 ? strictly(body, E::eucJP) : std::nullopt;
    }
    case Kind::utf16LE:
    case Kind::utf16BE: {
        const bool le = kind == Kind::utf16LE;
        if (auto text = decodeUTF16(data, le, allowingPartial, repairing))
            return DecodedText{*text, TextFileEncodings::rawValue(le ? E::utf16LE : E::utf16BE)};
        return std::nullopt;
    }
    case Kind::windows1252: return strictly(data, E::windows1252);
    case Kind::windows1250: return strictly(data, E::windows1250);
    case Kind::windows1251: return strictly(data, E::windows1251);
    case Kind::windows1253: return strictly(data, E::windows1253);
    case Kind::windows1254: return strictly(data, E::windows1254);
    case Kind::windows1257: return strictly(data, E::windows1257);
    case Kind::gb18030: return strictly(trimmedIfPartial(trimIncompleteGB18030), E::gb18030);
    case Kind::big5: return strictly(trimmedIfPartial(trimIncompleteBig5), E::big5);
    case Kind::eucKR: {
        // As with EUC-JP: CP949's lead bytes 81 to A0 would pass the converter as control characters.
        const Bytes body = trimmedIfPartial(trimIncompleteEUCKR);
        return hasOnlyEUCKRBytes(body) ? strictly(body, E::eucKR) : std::nullopt;
    }
    case Kind::cp949: return strictly(trimmedIfPartial(trimIncompleteCP949), E::cp949);
    }
    return std::nullopt;
}

Kind detectSample(Bytes sample, const QStringList &preferredLanguages, bool tailMayBeCut)
{
    if (sample.isEmpty())
        return Kind::utf8;
    if (auto bom = detectBOM(sample))
        return *bom;
    const auto nulls = utf16FromNullAlignment(sample);
    if (!nulls && isValidUTF8(sample, tailMayBeCut))
        return Kind::utf8;
    if (nulls)
        return *nulls;
    for (LegacySlot slot : legacySlots(preferredLanguages))
        if (auto kind = match(slot, sample))
            return *kind;
    return Kind::windows1252; // every list ends in a code page that takes any byte
}

} // namespace

TextFileEncoding encodingOf(Kind kind)
{
    switch (kind) {
    case Kind::utf8: return E::utf8;
    case Kind::sjisFamily: return E::cp932;
    case Kind::eucJP: return E::eucJP;
    case Kind::utf16LE: return E::utf16LE;
    case Kind::utf16BE: return E::utf16BE;
    case Kind::windows1252: return E::windows1252;
    case Kind::windows1250: return E::windows1250;
    case Kind::windows1251: return E::windows1251;
    case Kind::windows1253: return E::windows1253;
    case Kind::windows1254: return E::windows1254;
    case Kind::windows1257: return E::windows1257;
    case Kind::gb18030: return E::gb18030;
    case Kind::big5: return E::big5;
    case Kind::eucKR: return E::eucKR;
    case Kind::cp949: return E::cp949;
    }
    return E::utf8;
}

QStringList systemPreferredLanguages()
{
    return QLocale::system().uiLanguages();
}

Kind detect(QByteArrayView data)
{
    return detect(data, systemPreferredLanguages());
}

Kind detect(QByteArrayView data, const QStringList &preferredLanguages)
{
    return detectSample(data.first(std::min(data.size(), sampleLimit)), preferredLanguages, true);
}

DecodedText decode(QByteArrayView data, bool allowingPartial)
{
    return decode(data, allowingPartial, systemPreferredLanguages());
}

namespace {

DecodedText decodeWith(Bytes data, bool allowingPartial, bool repairing, const QStringList &preferredLanguages)
{
    if (data.isEmpty())
        return {QString(), TextFileEncodings::rawValue(E::utf8)};
    // When the sample is the whole text, nothing was cut: a lead byte at its very end is not
    // the start of a character the window split, and must not make Latin text pass for UTF-8.
    const bool tailMayBeCut = allowingPartial || data.size() > sampleLimit;
    const Kind kind = detectSample(data.first(std::min(data.size(), sampleLimit)), preferredLanguages, tailMayBeCut);
    if (auto decoded = decodeAs(kind, data, allowingPartial, repairing))
        return *decoded;
    // The head chose the kind, and the rest does not fit it: Japanese after an English preamble
    // longer than the sample, Shift_JIS whose head also reads as EUC-JP, Korean whose first
    // characters EUC-KR has too and whose later ones only CP949. The language's other multi-byte
    // candidates are tried on the whole text, in their order; a single-byte code page would only
    // turn the text into nonsense.
    for (LegacySlot slot : legacySlots(preferredLanguages)) {
        if (isSingleByte(slot))
            continue;
        const std::optional<Kind> other = match(slot, data);
        if (!other || *other == kind)
            continue;
        if (auto decoded = decodeAs(*other, data, allowingPartial, repairing))
            return *decoded;
    }
    if (kind == Kind::utf8 && allowingPartial)
        return {decodeUTF8Repairing(droppingUTF8BOM(data)), TextFileEncodings::rawValue(E::utf8)};
    throw DecodeError();
}

} // namespace

DecodedText decode(QByteArrayView data, bool allowingPartial, const QStringList &preferredLanguages)
{
    return decodeWith(data, allowingPartial, true, preferredLanguages);
}

DecodedText decodeExactly(QByteArrayView data)
{
    return decodeExactly(data, systemPreferredLanguages());
}

DecodedText decodeExactly(QByteArrayView data, const QStringList &preferredLanguages)
{
    return decodeWith(data, false, false, preferredLanguages);
}

bool singleByteTextLooksIntentional(const QString &text)
{
    qint64 n = 0, letters = 0, nonASCII = 0, nonASCIILetters = 0;
    for (const char32_t c : text.toUcs4()) {
        // Letters as the platform counts them: every letter and mark category.
        const bool letter = QChar::isLetter(c) || QChar::isMark(c);
        ++n;
        letters += letter;
        if (c >= 0x80) {
            ++nonASCII;
            nonASCIILetters += letter;
        }
    }
    if (n < 8 || letters < 8)
        return false;
    if (n * 15 >= nonASCII * 100)
        return true;
    if (nonASCII < 4)
        return false;
    if (nonASCIILetters * 10 < nonASCII * 8)
        return false;
    return letters * 10 >= n * 4;
}

} // namespace TextDecoding
