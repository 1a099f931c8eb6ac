// Names that are not UTF-8: decoded losslessly, encoded back to their bytes, drawn visibly.
#include "Models/LocalPath.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"

#include <QSet>
#include <QUrl>
#include <gtest/gtest.h>

TEST(NativeNames, EveryByteStringRoundTripsAndStaysDistinct)
{
    const struct {
        QByteArray bytes;
        bool undecodable;
    } rows[] = {
        {"", false},
        {"plain.txt", false},
        {"caf\xC3\xA9", false},                // UTF-8 "café"
        {"caf\xE9", true},                     // Latin-1 "café"
        {"caf\xEF\xBF\xBD", false},            // UTF-8 of "caf" + U+FFFD: Latin-1's old look-alike
        {"dir\xFF\xFE", true},
        {"dir\xEF\xBF\xBD\xEF\xBF\xBD", false},
        {"\xF0\x9F\x98\x80", false},           // beyond U+FFFF: a surrogate pair
        {"\xF0\x9F\x98\x80\xE9", true},        // the pair, then a lone byte
        {"\xED\xB2\x80", true},                // UTF-8 form of U+DC80 itself, never valid
        {"\xED\xA0\x80", true},                // an encoded surrogate
        {"\xC0\x80", true},                    // overlong NUL
        {"\xE0\x80\xAF", true},                // overlong "/"
        {"\xF4\x90\x80\x80", true},            // above U+10FFFF
        {"\xE2\x82", true},                    // cut short
        {"a\x80" "b\xBF", true},               // stray continuation bytes
        {"\xC3", true},
    };
    QSet<QString> decoded;
    for (const auto &row : rows) {
        const QString text = Paths::fromNative(row.bytes);
        EXPECT_EQ(Paths::toNative(text), row.bytes) << row.bytes.toHex().toStdString();
        EXPECT_EQ(Paths::hasUndecodableBytes(text), row.undecodable) << row.bytes.toHex().toStdString();
        decoded.insert(text);
    }
    EXPECT_EQ(decoded.size(), qsizetype(std::size(rows))) << "two byte strings decoded to one text";
    EXPECT_EQ(Paths::fromNative("caf\xE9"), QString("caf") + QChar(0xDCE9));
    EXPECT_EQ(Paths::fromNative("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9"));
    // Typed text can hold a lone surrogate that no name decodes to: it is written as U+FFFD.
    EXPECT_EQ(Paths::toNative(QString("x") + QChar(0xD800)), QByteArray("x\xEF\xBF\xBD"));
}

TEST(NativeNames, PathsKeepTheirBytesThroughCleaningAndURLs)
{
    const QByteArray bytes = "/tmp/Fotos-\xE9t\xE9/a b/\xFF";
    const QString path = Paths::fromNative(bytes);
    EXPECT_EQ(Paths::toNative(Paths::standardized(Paths::fromNative("/tmp/./Fotos-\xE9t\xE9/x/../a b//\xFF/"))), bytes);
    EXPECT_EQ(LocalPath::fromNative(bytes).native(), bytes);
    EXPECT_EQ(LocalPath::fromNative(bytes).parent().child(Paths::fromNative("\xFE")).native(),
              QByteArray("/tmp/Fotos-\xE9t\xE9/a b/\xFE"));
    EXPECT_EQ(LocalPath::fromNative(bytes).lastComponent(), Paths::fromNative("\xFF"));

    const QUrl url = Paths::fileUrl(path);
    EXPECT_EQ(url.toEncoded(), QByteArray("file:///tmp/Fotos-%E9t%E9/a%20b/%FF"));
    EXPECT_EQ(Paths::fromFileUrl(url), path);
    EXPECT_EQ(Paths::fromFileUrl(QUrl::fromEncoded("file:///tmp/caf%C3%A9")), QString::fromUtf8("/tmp/caf\xC3\xA9"));
    EXPECT_TRUE(Paths::fromFileUrl(QUrl("https://example.org/x")).isEmpty());
}

TEST(NativeNames, ShownWithAVisibleStandInOnOneLine)
{
    const QString fffd(QChar(0xFFFD));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const std::pair<QString, QString> rows[] = {
        {Paths::fromNative("caf\xE9"), "caf" + fffd},
        {Paths::fromNative("dir\xFF\xFE"), "dir" + fffd + fffd},
        {"two\nlines", "two" + fffd + "lines"},
        {"tab\there\r", "tab" + fffd + "here" + fffd},
        {QString("bell") + QChar(0x07) + QChar(0x7F) + QChar(0x85), "bell" + fffd + fffd + fffd},
        {QString(QChar(0x202E)) + "txt.exe", fffd + "txt.exe"}, // would draw as "exe.txt"
        {QString("a") + QChar(0x2028) + "b", "a" + fffd + "b"},
        {emoji + "ok", emoji + "ok"},
        {QString::fromUtf8("caf\xC3\xA9"), QString::fromUtf8("caf\xC3\xA9")},
    };
    for (const auto &[text, shown] : rows) {
        EXPECT_EQ(VisibleText::line(text), shown) << Paths::toNative(text).toHex().toStdString();
        EXPECT_EQ(VisibleText::line(text).size(), text.size()) << "one cell per unit keeps columns and cursors in place";
    }
    EXPECT_EQ(VisibleText::lines(QString("Cannot rename:\n") + Paths::fromNative("b\xE9\tc")),
              "Cannot rename:\nb" + fffd + fffd + "c");
}

// Tagging by a pattern must see a name with undecodable bytes like any other.
TEST(NativeNames, WildcardsMatchUndecodableNames)
{
    const QString name = Paths::fromNative("caf\xE9.txt");
    EXPECT_TRUE(WildcardMatching::matches(name, "*.txt"));
    EXPECT_TRUE(WildcardMatching::matches(name, "caf?.TXT"));
    EXPECT_FALSE(WildcardMatching::matches(name, "cafe.txt"));
}
