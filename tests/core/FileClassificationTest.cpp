// How the viewer classifies files: by name alone, by name and content, the yes/no questions, and
// that nothing but a regular file is ever opened to decide.
#include "Services/Preview/FilePreviewSupport.h"
#include "Services/Preview/PreviewViewKind.h"
#include "Services/Preview/RegularFile.h"

#include "MediaFixture.h"
#include "TestDir.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace FilePreviewSupport;
using Kind = ViewerContentKind;

namespace {
// Turns a kind into a word for EXPECT_STREQ, so a failed row prints "text" or "preview" rather
// than a bare number.
const char *nameOf(Kind kind)
{
    // Indexed by the enumerator's integer value, so the words must stand in the order in which
    // ViewerContentKind declares its values. A kind added there needs its word here too, or the
    // index runs past the end.
    static const char *names[] = {"none", "text", "preview", "folder", "unsupported"};
    return names[int(kind)];
}
// Eight signature bytes and 100 filler bytes of value 1, 108 in all. The filler holds no zero
// byte, so a search for zeros cannot be what keeps this from counting as text.
const QByteArray compoundFileHead = QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") + QByteArray(100, '\1');
} // namespace

// With std::nullopt for the path there is no file to look into, so the name alone has to give the
// answer.
TEST(FileClassification, ByNameAlone)
{
    // The mixed spellings (report.PDF, disk.ISO, DockerFile) show that case does not matter.
    // README, makefile and LICENSE are text as whole names, while "mystery", which has no
    // extension either, falls to preview like an unknown extension does.
    const std::pair<const char *, Kind> rows[] = {
        {"report.PDF", Kind::preview},     {"x.egwud", Kind::preview},      {"x.egwut", Kind::preview},
        {"letter.lwp", Kind::preview},     {"letter.doc", Kind::preview},   {"notes.jtp", Kind::preview},
        {"disk.dmg", Kind::unsupported},   {"disk.ISO", Kind::unsupported}, {"b.sparsebundle", Kind::unsupported},
        {"a.zip", Kind::preview},          {"lib.so", Kind::preview},       {"f.woff2", Kind::preview},
        {"main.cpp", Kind::text},          {"README.txt", Kind::text},      {"README", Kind::text},
        {"makefile", Kind::text},          {"DockerFile", Kind::text},      {".bashrc", Kind::text},
        {"LICENSE", Kind::text},           {"photo.png", Kind::preview},    {"clip.mp4", Kind::preview},
        {"mystery", Kind::preview},        {"x.unknownext", Kind::preview}, {"song.mp3", Kind::preview},
    };
    // The binding called kind hides the function of that name, hence the qualified call.
    for (const auto &[name, kind] : rows)
        EXPECT_STREQ(nameOf(FilePreviewSupport::kind(QString::fromUtf8(name), std::nullopt)), nameOf(kind)) << name;
}

TEST(FileClassification, ByNameAndContent)
{
    TestDir dir;
    struct Row {
        const char *name;
        QByteArray content;
        Kind kind;
    };
    // Contents with zero bytes pass their length: without it QByteArray would stop at the first
    // zero and the row would test a shorter, harmless text. The "nulls.bin2" piece is 10 letters,
    // a zero and 16 letters, 27 bytes.
    const Row rows[] = {
        // Office-like names are sniffed: plain text in a .doc is text, a compound file is not.
        {"plain.doc", "Dear reader, this is plain text.", Kind::text},
        {"word.doc", compoundFileHead, Kind::preview},
        {"zipped.docx", "PK\3\4rest", Kind::preview},
        {"styled.rtf", "{\\rtf1\\ansi hello}", Kind::preview},
        {"binary.doc", QByteArray("ab\0\0\0\0", 6), Kind::preview},
        {"sniffed.jtp", "Some plain words here", Kind::text},
        // A legacy document is never sniffed.
        {"legacy.jtd", "plain words in a jtd", Kind::preview},
        // No name rule: the content decides.
        {"notes", "Plain words make text files.", Kind::text},
        {"Readme.rst", "Plain words make text files.", Kind::text},
        {"nulls.bin2", QByteArray("abcdefghij\0klmnopqrstuvwxyz", 27).repeated(3), Kind::preview},
        {"empty.xyz", "", Kind::preview},
        {"png-in-disguise", QByteArrayLiteral("\x89PNG\r\n\x1a\n") + QByteArray(40, '\0'), Kind::preview},
    };
    for (const Row &row : rows) {
        // The same name goes to the disk and to the call, so name rules and content are judged
        // together.
        const QString path = dir.file(QString::fromUtf8(row.name), row.content);
        EXPECT_STREQ(nameOf(kind(QString::fromUtf8(row.name), path)), nameOf(row.kind)) << row.name;
    }
}

TEST(FileClassification, ContentThatDecodesAsText)
{
    TestDir dir;
    // Eight letters pass, whether Latin or the eight Japanese characters, while three letters or
    // digits alone do not. The 18-byte row has 16 letters, so it is refused for its two control
    // bytes and not for want of letters.
    const std::pair<QByteArray, bool> rows[] = {
        {"abcdefgh", true},
        {"1234 5678 9012", false},
        {"  abc  \n", false},
        {"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B", true},
        {QByteArray("abcdefghij\0klmnopqrstuvwxyz", 27).repeated(3), false},
        {QByteArray("abcdefghijklmnop\x01\x02", 18), false},
        // UTF-16 is full of zero bytes and still text.
        {QByteArray("\xFF\xFE" "H\0e\0l\0l\0o\0 \0w\0o\0r\0l\0d\0", 24), true},
        {"", false},
        // Over 1,000,000 bytes nothing is read to decide.
        {QByteArray(1000001, 'a'), false},
    };
    int i = 0;
    for (const auto &[content, text] : rows) {
        // The extension .xyz is the same for each row, so only the content can make the answers
        // differ.
        const QString path = dir.file(QStringLiteral("f%1.xyz").arg(i++), content);
        EXPECT_EQ(canDecodeAsText(path), text) << content.left(40).toStdString();
    }
    // Twelve letters would pass under .xyz, as eight do above, so the refusal comes from the
    // extension.
    EXPECT_FALSE(canDecodeAsText(dir.file("letters.zip", "abcdefghijkl"))) << "never-text extensions are refused";
}

TEST(FileClassification, Predicates)
{
    TestDir dir;
    EXPECT_TRUE(isPDF("a.Pdf", std::nullopt));
    // The name says nothing here; the first bytes of the file have to identify it.
    EXPECT_TRUE(isPDF("noext", dir.file("noext", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")));
    EXPECT_TRUE(isImageFile("a.JPEG", std::nullopt));
    EXPECT_TRUE(isImageFile("a.svg", std::nullopt)) << "declared as an image type";
    EXPECT_FALSE(isImageFile("a.txt", dir.file("a.txt", "text")));
    EXPECT_TRUE(isVideoFile("a.mkv", std::nullopt));
    EXPECT_TRUE(prefersAVPlayerPreview("a.MOV", std::nullopt));
    EXPECT_FALSE(prefersAVPlayerPreview("a.mp4", std::nullopt));
    EXPECT_TRUE(isDiskImage("a.img", std::nullopt));
    EXPECT_FALSE(isDiskImage("a.txt", std::nullopt));
    EXPECT_TRUE(isDocumentPackage("a.pages", std::nullopt));
    // A leading dot starts a hidden name, not an extension. Otherwise only the last part counts,
    // in lower case: "a.tar.GZ" gives "gz".
    EXPECT_EQ(extensionOf(".bashrc"), "");
    EXPECT_EQ(extensionOf("/x/a.tar.GZ"), "gz");

    // Old Keynote packages: index.apxl without Index.zip.
    dir.file("old.key/index.apxl", "x");
    // This package has index.apxl as well, so Index.zip is the only thing that sets it apart from
    // the old one.
    dir.file("new.key/index.apxl", "x");
    dir.file("new.key/Index.zip", "x");
    EXPECT_TRUE(isLegacyKeynotePackage(dir("old.key")));
    EXPECT_FALSE(isLegacyKeynotePackage(dir("new.key")));
    EXPECT_STREQ(nameOf(kind("old.key", dir("old.key"))), "preview") << "a folder cannot be sniffed";
}

// The movie containers the type database files under application/ rather than video/ (ASF, MXF,
// RealMedia) are movies, by name and by content, and go to the movie's view; a sound file in one
// (WMA is ASF) is not.
TEST(FileClassification, MovieContainersOutsideTheVideoTypesAreMovies)
{
    TestDir dir;
    ASSERT_TRUE(MediaFixture::ffmpeg(MediaFixture::testPattern(QStringLiteral("64x48"), 4) + QStringList{"-c:v", "wmv2"},
                                     dir("clip.asf")));
    // Copies up to 1 MiB of the movie to a name without an extension, so that the content must
    // decide. If the head cannot be read, the copy is empty and the "clip" row fails.
    const QString unnamed = dir.file("clip", RegularFile::head(dir("clip.asf"), 1 << 20).value_or(QByteArray()));
    const struct {
        const char *name;
        std::optional<QString> path;
    } rows[] = {
        {"clip.asf", dir("clip.asf")}, {"a.ASF", std::nullopt}, {"clip", unnamed},
        {"a.mxf", std::nullopt},       {"a.rm", std::nullopt},
    };
    // The kind is "preview" for many sorts of file, so the view kind is asked as well to tell that
    // the movie's view is chosen.
    for (const auto &row : rows) {
        EXPECT_TRUE(isVideoFile(row.name, row.path)) << row.name;
        EXPECT_STREQ(nameOf(kind(row.name, row.path)), "preview") << row.name;
        EXPECT_EQ(previewViewKind(row.name, row.path), PreviewViewKind::video) << row.name;
    }
    EXPECT_FALSE(isVideoFile("a.wma", std::nullopt));
}

TEST(FileClassification, OnlyRegularFilesAreOpened)
{
    TestDir dir;
    // No one writes to these pipes, so a plain blocking open for reading would wait for ever.
    // Reading /dev/zero to its end would never finish either.
    const QString fifoText = dir.fifo("x.txt");
    const QString fifoDoc = dir.fifo("x.doc");
    const QString fifoPlain = dir.fifo("pipe");
    dir.symlink("zero.doc", "/dev/zero");
    EXPECT_EQ(RegularFile::kindOf(fifoText), RegularFile::ItemKind::special);
    EXPECT_EQ(RegularFile::kindOf(dir("zero.doc")), RegularFile::ItemKind::special);
    EXPECT_EQ(RegularFile::kindOf(dir.path()), RegularFile::ItemKind::directory);
    EXPECT_EQ(RegularFile::kindOf(dir("missing")), RegularFile::ItemKind::missing);

    // A blocking open or an endless read would hang these calls; none may take long.
    QElapsedTimer timer;
    // Started after the files are made, so only the calls under test count. A call that truly
    // hangs never reaches the check below; the limit catches one that is merely slow.
    timer.start();
    EXPECT_EQ(sniffOfficeLike(fifoDoc), OfficeSniff::unrecognized);
    EXPECT_EQ(sniffOfficeLike(dir("zero.doc")), OfficeSniff::unrecognized);
    EXPECT_FALSE(canDecodeAsText(fifoPlain));
    EXPECT_STREQ(nameOf(kind("pipe", fifoPlain)), "preview");
    // A refusal is an empty optional, which differs from the empty array an empty file could give.
    EXPECT_FALSE(RegularFile::head(fifoText, 10).has_value());
    EXPECT_FALSE(RegularFile::Handle::open(dir("zero.doc")).has_value());
    EXPECT_LT(timer.elapsed(), 5000);

    // Links as such are not refused: what they point to decides. The file is shorter than the 10
    // bytes asked for, and its four bytes come back.
    dir.file("real.txt", "text");
    dir.symlink("link.txt", "real.txt");
    EXPECT_EQ(RegularFile::head(dir("link.txt"), 10), QByteArray("text"));
}
