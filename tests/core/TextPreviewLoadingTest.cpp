/*
 * Runs the preview loaders on real files, FIFOs, links and freshly made documents. Plain text is
 * read up to a byte limit and decoded; documents go through an external converter or a library,
 * and their text is then tidied and clipped. Each load is a future that ends in one of five kinds,
 * and await turns it into a plain value while the event loop keeps running. PreviewRace decides
 * between the work, a timer and a cancellation. Tests that could leave work blocked finish by
 * waiting until the jobs are idle.
 */
#include "Services/Text/PreviewRace.h"
#include "Services/Text/TextPreviewLoading.h"
#include "Services/Text/TextDecoding.h"

#include "Platform/JobRuntime.h"
#include "TestDir.h"
#include "WordDocumentFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include "SettledJobs.h"
#include "HangBound.h"
#include <gtest/gtest.h>
#include <latch>

using namespace FileSystemService;
using Kind = TextPreviewLoadResult::Kind;

namespace FileSystemService {
// Must stand in the namespace of the type, where GoogleTest finds it by argument-dependent lookup.
void PrintTo(const TextPreviewLoadResult &r, std::ostream *os)
{
    // Indexed by the value of Kind, so the order must follow its declaration.
    static const char *names[] = {"loaded", "timedOut", "cancelled", "ioFailed", "decodeFailed"};
    *os << names[int(r.kind)];
    if (r.kind == Kind::loaded)
        *os << " [" << r.encodingLabel.toStdString() << ", " << r.fileSize << " bytes, " << r.text.size()
            << " units] \"" << r.text.left(80).toStdString() << '"';
}
} // namespace FileSystemService

namespace {

// Waits for a load with the event loop running (its deadline and result pass through it),
// failing instead of hanging when it never ends.
TextPreviewLoadResult await(const QFuture<TextPreviewLoadResult> &future)
{
    return awaitFuture(future, TextPreviewLoadResult::failure(Kind::ioFailed));
}

// The size is that of the source, not of the text: "caf\xE9" counts 4 bytes although its text
// takes 5 in UTF-8.
TextPreviewLoadResult loaded(const char *utf8, const char *label, qint64 size)
{
    return TextPreviewLoadResult::loaded(QString::fromUtf8(utf8), QString::fromUtf8(label), size);
}

bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    // True only if the program started, ended within the bound, did not crash and returned 0. A
    // program that cannot be started makes waitForFinished return false.
    return p.waitForFinished(HangBound::milliseconds) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(TextPreviewLoading, LoadsTheHeadOfATextFile)
{
    TestDir dir;
    EXPECT_EQ(await(loadTextPreview(dir.file("empty.txt"), 65536, 3)), loaded("", "UTF-8", 0));
    EXPECT_EQ(await(loadTextPreview(dir("missing.txt"), 65536, 3)).kind, Kind::ioFailed);
    EXPECT_EQ(await(loadTextPreview(dir.file("latin.txt", "caf\xE9"), 65536, 3)), loaded("caf\xC3\xA9", "Windows-1252", 4));

    // 100,000 bytes of three-byte characters: the limit cuts one, which is dropped.
    const QByteArray a = "\xE3\x81\x82";
    // 33,333 * 3 + 1 = 100,000 bytes. The limit of 65,536 holds 21,845 characters and one byte of
    // the next, and the reported size is still that of the whole file.
    const QString big = dir.file("big.txt", a.repeated(33333) + "z");
    const TextPreviewLoadResult head = await(loadTextPreview(big, 65536, 3));
    EXPECT_EQ(head, TextPreviewLoadResult::loaded(QString::fromUtf8(a.repeated(21845)), "UTF-8", 100000));

    // A file read whole is decoded strictly: damage past the detection sample fails it.
    const QString whole = dir.file("whole.txt", QByteArray(65535, 'a') + "\xFF");
    // 65,535 + 1 bytes are exactly the limit, so nothing is cut off and the FF at the end counts
    // as damage.
    EXPECT_EQ(await(loadTextPreview(whole, 65536, 3)).kind, Kind::decodeFailed);
    // The same damage in a longer file is shown with a replacement character.
    const QString longer = dir.file("longer.txt", QByteArray(65530, 'a') + "\xFF" + QByteArray(100, 'b'));
    // The file has 65,631 bytes. The head takes 65,530 letters, the FF and five of the hundred
    // b's, which makes 65,536.
    const TextPreviewLoadResult repaired = await(loadTextPreview(longer, 65536, 3));
    EXPECT_EQ(repaired.kind, Kind::loaded);
    EXPECT_EQ(repaired.text, QString(65530, 'a') + QChar(0xFFFD) + QString(5, 'b'));
}

TEST(TextPreviewLoading, ReadsOnlyRegularFiles)
{
    TestDir dir;
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The loader has to refuse it without getting stuck.
    const QString fifo = dir.fifo("x.txt");
    dir.folder("folder.txt");
    // Links are followed and the target decides: a device is refused, while the regular file
    // behind link.txt loads.
    dir.symlink("null.txt", "/dev/null");
    dir.file("real.txt", "text");
    dir.symlink("link.txt", "real.txt");
    EXPECT_EQ(await(loadTextPreview(fifo, 65536, 3)).kind, Kind::ioFailed);
    EXPECT_EQ(await(loadTextPreview(dir("folder.txt"), 65536, 3)).kind, Kind::ioFailed);
    EXPECT_EQ(await(loadTextPreview(dir("null.txt"), 65536, 3)).kind, Kind::ioFailed);
    EXPECT_EQ(await(loadTextPreview(dir("link.txt"), 65536, 3)), loaded("text", "UTF-8", 4));
    // The two extensions take different routes, .docx to the converter and .lwp to a library, and
    // both must refuse a FIFO.
    EXPECT_EQ(await(loadExtractedPreview(dir.fifo("x.docx"), 3)).kind, Kind::ioFailed);
    EXPECT_EQ(await(loadExtractedPreview(dir.fifo("x.lwp"), 3)).kind, Kind::ioFailed);
    // Nothing is left blocked on the FIFOs.
    EXPECT_TRUE(Jobs::waitForIdle(HangBound::duration));
}

TEST(TextPreviewLoading, DecodesTheHeadOfDataInMemory)
{
    const QByteArray a = "\xE3\x81\x82";
    const QByteArray data = a.repeated(23333) + "z"; // 70,000 bytes
    EXPECT_EQ(await(decodeTextPreview(data, 3)), TextPreviewLoadResult::loaded(QString::fromUtf8(a.repeated(21845)), "UTF-8", 70000));
    // The length is given because the data holds a NUL, at which the constructor would otherwise
    // stop. The literal is split because A would be read as part of the hex escape.
    EXPECT_EQ(await(decodeTextPreview(QByteArray("\xFF\xFE" "A\0", 4), 3)), loaded("A", "UTF-16 LE", 4));
    // These 5,002 bytes are below the limit, so the data is complete and a cut character at its
    // end is an error, not an effect of clipping.
    EXPECT_EQ(await(decodeTextPreview(QByteArray(5000, 'a') + "\xE3\x81", 3)).kind, Kind::decodeFailed);
}

TEST(TextPreviewLoading, LimitsConsecutiveNewlines)
{
    // CR LF and a single CR become LF, and a run of line breaks shrinks to two even with spaces or
    // tabs between them: the five in the fourth row leave two. Indentation after a break and
    // blanks before one are kept, but blanks after the last break are dropped. A no-break space is
    // text, so it stays.
    const std::pair<const char *, const char *> rows[] = {
        {"a\r\n\r\n\r\n\r\nb", "a\n\nb"},
        {"a\r\r\rb", "a\n\nb"},
        {"a\n\t\t\nb", "a\n\nb"},
        {"a\n\n  \n\n \nb", "a\n\nb"},
        {"a\n    indented", "a\n    indented"},
        {"a\n\n\n\xC2\xA0 b", "a\n\n\xC2\xA0 b"},
        {"text  \nmore\t", "text  \nmore\t"},
        {"  lead", "  lead"},
        {"end\n  \t", "end\n"},
        {"\n\n\n", "\n\n"},
        {"", ""},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(limitConsecutiveNewlines(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(TextPreviewLoading, ClipsTextAtACharacterBoundary)
{
    // The limit counts UTF-8 bytes, which for ASCII equals the number of characters.
    EXPECT_EQ(clipPreviewText(QString(65536, 'a')).size(), 65536);
    EXPECT_EQ(clipPreviewText(QString(65537, 'a')).size(), 65536);
    // 21,845 three-byte characters fill 65,535 bytes; the next would straddle the limit.
    const QString kana = QString::fromUtf8("\xE3\x81\x82").repeated(30000);
    EXPECT_EQ(clipPreviewText(kana), kana.left(21845));
    // A four-byte character (two UTF-16 units) is never split.
    const QString wide = QString(65534, 'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + "z";
    // 65,534 + 4 bytes would exceed 65,536, so the whole character goes and two bytes stay unused.
    EXPECT_EQ(clipPreviewText(wide), QString(65534, 'a'));
    const QString marked = QString(QChar(0xFEFF)) + QString(70000, 'a');
    // U+FEFF is kept and costs three bytes, which leaves room for 65,533 letters.
    EXPECT_EQ(clipPreviewText(marked), QString(QChar(0xFEFF)) + QString(65533, 'a'));
}

TEST(TextPreviewLoading, AClippedUTF16TextWithLoneSurrogatesIsTheStartOfItsDecodedText)
{
    // "a", a high surrogate without its partner, "b", a low one alone; long enough to be clipped.
    const QByteArray unit = QByteArray::fromHex("610000d86200");
    const QByteArray bytes = QByteArray::fromHex("fffe") + unit.repeated(30000) + QByteArray::fromHex("00dc");
    const DecodedText decoded = TextDecoding::decode(bytes, true, {"en"});
    const QString clipped = clipPreviewText(decoded.text);
    EXPECT_GT(clipped.size(), 30000);
    EXPECT_TRUE(decoded.text.startsWith(clipped));
    EXPECT_EQ(clipped.left(3), QString::fromUtf8("a\xEF\xBF\xBD" "b"));
    // The text was decoded as partial, but a low surrogate cannot be the first half of a cut pair,
    // so it is replaced and not dropped.
    EXPECT_TRUE(decoded.text.endsWith(QChar::ReplacementCharacter));
}

TEST(TextPreviewLoading, ConvertsDocuments)
{
    TestDir dir;
    const QString markdown = dir.file("in.md", "Hello *world*\n\n\n\nSecond paragraph with \xC3\xBCmlaut.\n");
    // The samples are made with pandoc, so the test needs it installed. "--" ends the options, so
    // the path cannot be taken for one.
    ASSERT_TRUE(runTool("pandoc", {"-o", dir("report.docx"), "--", markdown}));
    ASSERT_TRUE(runTool("pandoc", {"-o", dir("notes.odt"), "--", markdown}));
    const QString doc = dir("letter.doc");
    ASSERT_TRUE(writeMinimalWordDocument(doc, QString::fromUtf8("Dear W\xC3\xB6rld,\rSecond paragraph.\r")));
    // The same document under an upper-case extension: the choice of converter must ignore case.
    QFile::copy(dir("report.docx"), dir("UPPER.DOCX"));
    const QString rtf = dir.file("memo.rtf", "{\\rtf1\\ansi Caf\\'e9 memo\\par Next line\\par}");

    struct Row {
        QString path;
        const char *text;
    };
    // The runs of empty lines come down to one, the emphasis is gone, and the paragraph ends of
    // the Word file, written as \r, come out as \n.
    const Row rows[] = {
        {dir("report.docx"), "Hello world\n\nSecond paragraph with \xC3\xBCmlaut.\n"},
        {dir("UPPER.DOCX"), "Hello world\n\nSecond paragraph with \xC3\xBCmlaut.\n"},
        {dir("notes.odt"), "Hello world\n\nSecond paragraph with \xC3\xBCmlaut.\n"},
        {doc, "Dear W\xC3\xB6rld,\nSecond paragraph.\n"},
        {rtf, "Caf\xC3\xA9 memo\n\nNext line\n"},
    };
    for (const Row &r : rows) {
        const TextPreviewLoadResult result = await(loadExtractedPreview(r.path, 30));
        // The size is that of the document on disk, not of the converted text.
        EXPECT_EQ(result, TextPreviewLoadResult::loaded(QString::fromUtf8(r.text), "UTF-8", QFileInfo(r.path).size()))
            << r.path.toStdString();
    }

    // A damaged document: the converter fails and there is no text.
    EXPECT_EQ(await(loadExtractedPreview(dir.file("broken.docx", "not a zip"), 30)).kind, Kind::decodeFailed);
    EXPECT_EQ(await(loadExtractedPreview(dir("gone.docx"), 30)).kind, Kind::ioFailed);
}

TEST(TextPreviewLoading, ClipsAConversionLargerThanAPipe)
{
    TestDir dir;
    // Each round gives "café word ", 11 bytes in UTF-8, so 20,000 rounds give 220,000 bytes. A
    // converter writing that much to a pipe stalls unless its output is read while it runs.
    QByteArray body = "{\\rtf1\\ansi ";
    for (int i = 0; i < 20000; ++i)
        body += "caf\\'e9 word ";
    const QString rtf = dir.file("big.rtf", body + "}");
    const TextPreviewLoadResult result = await(loadTextutilPreview(rtf, 60));
    ASSERT_EQ(result.kind, Kind::loaded) << ::testing::PrintToString(result);
    const qsizetype bytes = result.text.toUtf8().size();
    EXPECT_LE(bytes, 65536);
    // A UTF-8 character has at most four bytes, so clipping at a boundary wastes three at most.
    EXPECT_GE(bytes, 65536 - 3);
    EXPECT_TRUE(result.text.startsWith(QString::fromUtf8("caf\xC3\xA9 word caf\xC3\xA9 word")));
}

TEST(TextPreviewLoading, AMissingConverterIsAnIOFailure)
{
    TestDir dir;
    const QString docx = dir.file("x.docx", "anything");
    // PATH belongs to the whole process. It points to a folder that was never created until the
    // load has ended, and is restored before the check so that later tests find their tools again.
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir("no-tools")));
    const TextPreviewLoadResult result = await(loadTextutilPreview(docx, 10));
    qputenv("PATH", savedPath);
    EXPECT_EQ(result.kind, Kind::ioFailed);
}

TEST(TextPreviewLoading, ExtractsLegacyDocumentsThroughTheInstalledLibraries)
{
    TestDir dir;
    const QString lwp = dir.file("old.lwp", "First\r\n\r\n\r\nSecond");
    // The text names the format that handled the file, and the label is empty, unlike that of
    // converted documents. Line breaks are limited here too: three become two, while the size
    // still counts all 17 bytes of the file.
    EXPECT_EQ(await(loadExtractedPreview(lwp, 3)), loaded("lwp:First\n\nSecond", "", 17));
    EXPECT_EQ(await(loadExtractedPreview(dir.file("flyer.PUB", "x"), 3)), loaded("pub:x", "", 1));
    EXPECT_EQ(await(loadExtractedPreview(dir.file("memo.jttc", "y"), 3)), loaded("jtd:y", "", 1));
    // An extractor that gives no text, an extension nobody handles and a blank result all count as
    // decodeFailed. ioFailed is left for the file that is not there.
    EXPECT_EQ(await(loadExtractedPreview(dir.file("failing.lwp", "FAIL"), 3)).kind, Kind::decodeFailed);
    EXPECT_EQ(await(loadExtractedPreview(dir.file("nothing.lwp", "NULL"), 3)).kind, Kind::decodeFailed);
    EXPECT_EQ(await(loadExtractedPreview(dir.file("unknown.xyz", "z"), 3)).kind, Kind::decodeFailed);
    EXPECT_EQ(await(loadExtractedPreview(dir.file("blank.lwp", "BLANK"), 3)).kind, Kind::decodeFailed);
    EXPECT_EQ(await(loadExtractedPreview(dir("missing.lwp"), 3)).kind, Kind::ioFailed);
}

TEST(PreviewRace, TimerAndCancellationDecideWhileTheWorkRuns)
{
    using namespace std::chrono_literals;
    // The timer is kept between 100 ms and 24 h. NaN needs care because every comparison with it
    // is false, and 1e300 seconds would overflow an integer duration.
    EXPECT_EQ(PreviewRace::timerDuration(0), 100ms);
    EXPECT_EQ(PreviewRace::timerDuration(-5), 100ms);
    EXPECT_EQ(PreviewRace::timerDuration(std::nan("")), 100ms);
    EXPECT_EQ(PreviewRace::timerDuration(3), 3s);
    EXPECT_EQ(PreviewRace::timerDuration(1e300), 24h);

    const auto done = TextPreviewLoadResult::loaded("done", "UTF-8", 4);
    EXPECT_EQ(await(PreviewRace::run(3, {}, [&] { return done; })), done);

    // The work stays blocked until the race has been decided, so the result cannot be the work's.
    std::latch release(1);
    QElapsedTimer timer;
    timer.start();
    // A limit of 0 is raised to 100 ms, which the elapsed time confirms.
    EXPECT_EQ(await(PreviewRace::run(0, {}, [&] { release.wait(); return done; })).kind, Kind::timedOut);
    EXPECT_GE(timer.elapsed(), 100);
    release.count_down();

    std::latch release2(1);
    std::stop_source stop;
    // The timer is set to 600 seconds and the work is blocked, so only the stop request can end
    // this race in time.
    auto future = PreviewRace::run(600, stop.get_token(), [&] { release2.wait(); return done; });
    stop.request_stop();
    EXPECT_EQ(await(future).kind, Kind::cancelled);
    release2.count_down();

    // Cancelled before it started: the timer ends at once.
    std::latch release3(1);
    std::stop_source already;
    already.request_stop();
    EXPECT_EQ(await(PreviewRace::run(600, already.get_token(), [&] { release3.wait(); return done; })).kind,
              Kind::cancelled);
    release3.count_down();
    // The work refers to the latches and to done on this stack frame, so it must have ended before
    // the test returns.
    EXPECT_TRUE(Jobs::waitForIdle(HangBound::duration));
}

// A converter gets its file as an argument, which Qt hands over as UTF-8 text: a name that is
// not UTF-8 named another file (or none) on the way.
TEST(TextPreviewLoading, ReadsDocumentsWhoseNamesAreNotUtf8)
{
    TestDir dir;
    // E9 followed by a dot is not valid UTF-8, so a file name converted to text and back would
    // lose this byte.
    const QString rtf = dir.rawFile("memo-\xE9.rtf", "{\\rtf1\\ansi Caf\\'e9 memo\\par}");
    // The name that a lossy conversion would produce, with U+FFFD in place of E9. If the converter
    // were given that name, the preview would show "look-alike".
    dir.rawFile("memo-\xEF\xBF\xBD.rtf", "{\\rtf1\\ansi look-alike\\par}");
    EXPECT_EQ(await(loadExtractedPreview(rtf, 30)), loaded("Caf\xC3\xA9 memo\n", "UTF-8", 29));
    // The library route and the plain text route below have to cope with such names as well.
    const QString lwp = dir.rawFile("old-\xFF.lwp", "legacy");
    EXPECT_EQ(await(loadExtractedPreview(lwp, 3)), loaded("lwp:legacy", "", 6));
    EXPECT_EQ(await(loadTextPreview(dir.rawFile("plain-\xFE.txt", "text"), 100, 3)), loaded("text", "UTF-8", 4));
    EXPECT_EQ(dir.rawNames(), (QList<QByteArray>{"memo-\xE9.rtf", "memo-\xEF\xBF\xBD.rtf", "old-\xFF.lwp", "plain-\xFE.txt"}))
        << "no alias is left behind in the folder";
}
