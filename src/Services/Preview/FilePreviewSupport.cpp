/*
 * Decides how a file is shown by asking the cheapest evidence first: the extension tables, then
 * the content type, then the first bytes of the file. kind() runs these stages in order and the
 * first one with an answer wins, so moving a test changes the result for files that match several.
 * The yes/no questions work from the same tables and types on their own and do not go through
 * kind(). Without a path only the name can answer. The tables are function-local statics, built
 * once on first use and only read afterwards, which lets threads share them.
 */
#include "Services/Preview/FilePreviewSupport.h"

#include "Models/Paths.h"
#include "Services/Listing/ContentType.h"
#include "Services/Listing/FileSystemPosix.h"
#include "Services/Preview/RegularFile.h"
#include "Services/Text/TextDecoding.h"

#include <initializer_list>

namespace FilePreviewSupport {

namespace {

using ContentType::Family;

// The most any question here reads of a file.
constexpr qint64 headBytes = 4096;
// Larger files are never judged to be text by their content.
constexpr qint64 largestTextCandidate = 1000000;

// Lookups compare exactly, and extensionOf() gives lower case without the dot, so entries of the
// extension tables must be written that way or they never match.
QSet<QString> setOf(std::initializer_list<const char *> names)
{
    QSet<QString> set;
    for (const char *name : names)
        set.insert(QLatin1String(name));
    return set;
}

bool conformsToAny(const QMimeType &type, std::initializer_list<Family> families)
{
    for (Family family : families)
        if (ContentType::conforms(type, family))
            return true;
    return false;
}

// Asks about the extension alone and never about a file; an extension with no declared type
// conforms to nothing.
bool declaredConforms(const QString &extension, Family family)
{
    const auto type = ContentType::declaredForExtension(extension);
    return type && ContentType::conforms(*type, family);
}

// The content type the file gives, else the one declared for its own extension; without a file
// (or when it gives nothing) the one declared for the name's extension.
std::optional<QMimeType> contentTypeIfAvailable(const QString &name, const std::optional<QString> &path)
{
    if (path)
        if (auto type = ContentType::ofFileOrExtension(*path))
            return type;
    return ContentType::declaredForExtension(extensionOf(name));
}

// These encodings give a character to nearly every byte, so decoding as one of them succeeds on
// much binary data too. canDecodeAsText() therefore puts such a result to a further test.
bool isWindowsSingleByteLabel(const QString &label)
{
    static const QSet<QString> labels = setOf({"Windows-1252", "Windows-1250", "Windows-1251", "Windows-1253",
                                               "Windows-1254", "Windows-1257"});
    return labels.contains(label);
}

bool isLetterLike(char32_t c)
{
    // Kana and the main block of CJK ideographs are taken whole, including the few signs in them
    // that Unicode does not class as letters. Marks count below because many scripts write vowels
    // as combining signs.
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF))
        return true;
    return QChar::isLetter(c) || QChar::isMark(c);
}

// Step 8 and 9 of kind(): what a known content type says; none goes on to the content test.
std::optional<ViewerContentKind> kindOfFileType(const QMimeType &type)
{
    // A type can conform to several families and the first match wins. RTF comes before text so
    // that it is rendered rather than shown as its source.
    if (ContentType::conforms(type, Family::rtf))
        return ViewerContentKind::preview;
    if (ContentType::isDiskImage(type))
        return ViewerContentKind::unsupported;
    // Tested before the image family: a type that conforms to both XML and image, as SVG can, is
    // shown as text.
    if (conformsToAny(type, {Family::text, Family::json, Family::xml, Family::shellScript, Family::html,
                             Family::commaSeparatedText, Family::yaml}))
        return ViewerContentKind::text;
    if (conformsToAny(type, {Family::image, Family::pdf, Family::audiovisual, Family::presentation,
                             Family::spreadsheet, Family::epub}))
        return ViewerContentKind::preview;
    return std::nullopt;
}

// Used by kind() when no type came from a file. It knows fewer families than kindOfFileType() and
// asks for images before text, so a type that conforms to both becomes a preview here.
std::optional<ViewerContentKind> kindOfDeclaredType(const QMimeType &type)
{
    if (ContentType::conforms(type, Family::rtf))
        return ViewerContentKind::preview;
    if (ContentType::isDiskImage(type))
        return ViewerContentKind::unsupported;
    if (conformsToAny(type, {Family::image, Family::pdf, Family::audiovisual}))
        return ViewerContentKind::preview;
    if (ContentType::conforms(type, Family::text))
        return ViewerContentKind::text;
    return std::nullopt;
}

} // namespace

QString extensionOf(const QString &name)
{
    const QString last = Paths::lastComponent(name);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // One test covers no dot (-1) and a leading dot (0). "a.tar.GZ" gives "gz", and "a." gives an
    // empty string as well, since nothing follows its dot.
    if (dot <= 0)
        return {};
    return last.mid(dot + 1).toLower();
}

const QSet<QString> &textExtensions()
{
    // An entry such as "env" matches "prod.env"; ".env" itself has no extension and is accepted by
    // looksLikeTextFileName() instead.
    static const QSet<QString> set = setOf(
        {"txt", "md", "markdown", "swift", "m", "h", "hpp", "c", "cpp", "cc", "cs", "js", "jsx", "ts", "tsx", "json",
         "xml", "html", "htm", "css", "scss", "yml", "yaml", "toml", "ini", "cfg", "conf", "sh", "bash", "zsh", "py",
         "rb", "go", "rs", "java", "kt", "sql", "log", "csv", "tsv", "gitignore", "dockerignore", "env", "plist",
         "strings", "entitlements"});
    return set;
}

const QSet<QString> &officeLikeExtensions()
{
    // Shares names such as "lwp" and "jtd" with legacyDocumentExtensions(). kindByName() asks that
    // set first, so the shared names are previews without a look at the content.
    static const QSet<QString> set = setOf({"doc", "docx", "rtf", "rtfd", "pages", "key", "numbers", "epub", "jtd",
                                            "jtdc", "jtt", "jttc", "jtp", "lwp", "pub"});
    return set;
}

const QSet<QString> &textutilExtensions()
{
    static const QSet<QString> set = setOf({"doc", "docx", "rtf", "rtfd", "odt"});
    return set;
}

const QSet<QString> &legacyDocumentExtensions()
{
    static const QSet<QString> set = setOf({"lwp", "pub", "jtd", "jtdc", "jtt", "jttc"});
    return set;
}

const QSet<QString> &neverTextExtensions()
{
    static const QSet<QString> set = setOf(
        {"sparseimage", "sparsebundle", "dmg", "iso", "img", "toast", "cdr", "ndif", "udif", "zip", "tar", "gz",
         "tgz", "bz2", "xz", "7z", "rar", "lzh", "lha", "pkg", "mpkg", "exe", "dll", "so", "dylib", "o", "a", "class",
         "jar", "bin", "dat", "db", "sqlite", "sqlite3", "icns", "ttf", "otf", "woff", "woff2"});
    return set;
}

const QSet<QString> &diskImageExtensions()
{
    // Each of these must stand in neverTextExtensions() too: kindByName() consults this set only
    // for names found there, and would not refuse one that is missing from it.
    static const QSet<QString> set =
        setOf({"sparseimage", "sparsebundle", "dmg", "iso", "img", "toast", "cdr", "ndif", "udif"});
    return set;
}

const QSet<QString> &imageExtensions()
{
    static const QSet<QString> set =
        setOf({"png", "jpg", "jpeg", "gif", "webp", "tif", "tiff", "bmp", "heic", "heif", "ico"});
    return set;
}

const QSet<QString> &videoExtensions()
{
    static const QSet<QString> set = setOf({"mov", "mp4", "m4v", "avi", "mkv", "mpg", "mpeg", "webm", "3gp"});
    return set;
}

const QSet<QString> &avPlayerVideoExtensions()
{
    static const QSet<QString> set = setOf({"mov"});
    return set;
}

const QSet<QString> &documentPackageExtensions()
{
    static const QSet<QString> set = setOf({"pages", "key", "numbers", "rtfd", "egwud", "egwut"});
    return set;
}

std::optional<ViewerContentKind> kindByName(const QString &name)
{
    const QString ext = extensionOf(name);
    if (ext == QLatin1String("pdf") || ext == QLatin1String("egwud") || ext == QLatin1String("egwut"))
        return ViewerContentKind::preview;
    if (legacyDocumentExtensions().contains(ext))
        return ViewerContentKind::preview;
    // No answer here, because a name like "notes.doc" may hold plain text; kind() then sniffs the
    // file. This has to follow the legacy test, whose names are in this set too.
    if (officeLikeExtensions().contains(ext))
        return std::nullopt;
    if (neverTextExtensions().contains(ext))
        return diskImageExtensions().contains(ext) ? ViewerContentKind::unsupported : ViewerContentKind::preview;
    if (textExtensions().contains(ext))
        return ViewerContentKind::text;
    // Only names without an extension get here, so "readme.pdf" is settled above and "readme.old"
    // is left to the later stages.
    if (ext.isEmpty() && looksLikeTextFileName(name))
        return ViewerContentKind::text;
    return std::nullopt;
}

ViewerContentKind kind(const QString &name, const std::optional<QString> &path)
{
    if (const auto decided = kindByName(name))
        return *decided;
    const QString ext = extensionOf(name);
    if (officeLikeExtensions().contains(ext)) {
        // Only a plain-text verdict changes the outcome; an unreadable, empty or unrecognized file
        // stays a preview, as does a name without a file.
        if (path && sniffOfficeLike(*path) == OfficeSniff::plainText)
            return ViewerContentKind::text;
        return ViewerContentKind::preview;
    }
    const std::optional<QMimeType> fileType = path ? ContentType::ofFileOrExtension(*path) : std::nullopt;
    // A type obtained through the path shuts out the one declared for the name: if
    // kindOfFileType() cannot place it, control goes straight to the content test.
    if (fileType) {
        if (const auto decided = kindOfFileType(*fileType))
            return *decided;
    } else if (const auto declared = ContentType::declaredForExtension(ext)) {
        if (const auto decided = kindOfDeclaredType(*declared))
            return *decided;
    }
    if (!path)
        return ViewerContentKind::preview;
    return canDecodeAsText(*path) ? ViewerContentKind::text : ViewerContentKind::preview;
}

bool looksLikeTextFileName(const QString &name)
{
    static const QSet<QString> names = setOf({"readme", "license", "makefile", "dockerfile"});
    const QString lower = name.toLower();
    // The whole string is compared, so callers pass a bare file name; folders in front of it would
    // defeat both tests.
    return names.contains(lower) || lower.startsWith(QLatin1Char('.'));
}

bool isPDF(const QString &name, const std::optional<QString> &path)
{
    const QString ext = extensionOf(name);
    // The name is enough for a yes: a file called "x.pdf" counts as a PDF whatever it holds, and
    // the path is used only when the name says nothing.
    if (ext == QLatin1String("pdf") || declaredConforms(ext, Family::pdf))
        return true;
    if (!path)
        return false;
    const auto type = ContentType::ofFileOrExtension(*path);
    return type && ContentType::conforms(*type, Family::pdf);
}

bool isImageFile(const QString &name, const std::optional<QString> &path)
{
    const QString ext = extensionOf(name);
    if (imageExtensions().contains(ext) || declaredConforms(ext, Family::image))
        return true;
    if (!path)
        return false;
    const auto type = ContentType::ofFile(*path);
    return type && ContentType::conforms(*type, Family::image);
}

bool isVideoFile(const QString &name, const std::optional<QString> &path)
{
    const QString ext = extensionOf(name);
    if (videoExtensions().contains(ext) || declaredConforms(ext, Family::movie))
        return true;
    if (!path)
        return false;
    const auto type = ContentType::ofFile(*path);
    return type && ContentType::conforms(*type, Family::movie);
}

bool isDiskImage(const QString &name, const std::optional<QString> &path)
{
    const QString ext = extensionOf(name);
    if (diskImageExtensions().contains(ext))
        return true;
    if (const auto declared = ContentType::declaredForExtension(ext); declared && ContentType::isDiskImage(*declared))
        return true;
    if (!path)
        return false;
    const auto type = ContentType::ofFileOrExtension(*path);
    return type && ContentType::isDiskImage(*type);
}

bool prefersAVPlayerPreview(const QString &name, const std::optional<QString> &path)
{
    if (avPlayerVideoExtensions().contains(extensionOf(name)))
        return true;
    // With a path the file's type is preferred to the name's, so a QuickTime movie under another
    // extension is recognized too.
    const auto type = contentTypeIfAvailable(name, path);
    return type && ContentType::conforms(*type, Family::quickTimeMovie);
}

bool isDocumentPackage(const QString &name, const std::optional<QString> &path)
{
    // Either name may carry the extension; whether the item is really a folder is not checked.
    return documentPackageExtensions().contains(extensionOf(name)) ||
           (path && documentPackageExtensions().contains(extensionOf(*path)));
}

bool isLegacyKeynotePackage(const QString &path)
{
    if (extensionOf(path) != QLatin1String("key") || !FileSystemPosix::isDirectory(path))
        return false;
    // Index.zip outweighs an old index lying beside it, so a package holding both does not count
    // as legacy.
    if (FileSystemPosix::itemExists(Paths::appending(path, QStringLiteral("Index.zip"))))
        return false;
    return FileSystemPosix::itemExists(Paths::appending(path, QStringLiteral("index.apxl.gz"))) ||
           FileSystemPosix::itemExists(Paths::appending(path, QStringLiteral("index.apxl")));
}

OfficeSniff sniffOfficeLike(const QString &path)
{
    const std::optional<QByteArray> head = RegularFile::head(path, headBytes);
    if (!head || head->isEmpty())
        return OfficeSniff::unrecognized;
    const QByteArray &bytes = *head;
    if (bytes.startsWith(QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")))
        return OfficeSniff::compoundFile;
    if (bytes.startsWith("PK"))
        return OfficeSniff::zip;
    // The start read as text (ASCII, else UTF-8): an undecodable start is no RTF.
    const QByteArray start = bytes.left(64);
    if (start.startsWith("{\\rtf") && TextFileEncodings::decodeStrict(start, TextFileEncoding::utf8))
        return OfficeSniff::rtf;
    try {
        TextDecoding::decode(bytes, true);
    } catch (const TextDecoding::DecodeError &) {
        return OfficeSniff::unrecognized;
    }
    // A tenth or more of zero bytes rules text out: in a full head of 4096 bytes, 409 zeros still
    // pass (4090) and 410 do not (4100).
    return 10 * bytes.count('\0') >= bytes.size() ? OfficeSniff::unrecognized : OfficeSniff::plainText;
}

bool canDecodeAsText(const QString &path)
{
    auto file = RegularFile::Handle::open(path);
    if (!file || file->size() < 1 || file->size() > largestTextCandidate)
        return false;
    // kind() has judged `name`; this tests the path's own extension, which may differ.
    if (neverTextExtensions().contains(extensionOf(path)))
        return false;
    const std::optional<QByteArray> head = file->read(headBytes);
    if (!head || head->isEmpty())
        return false;
    const QByteArray &bytes = *head;
    const TextDecoding::Kind detected = TextDecoding::detect(bytes);
    // UTF-16 skips the byte counts, since Latin text in it has a zero in every second byte and
    // would be refused.
    if (detected != TextDecoding::Kind::utf16LE && detected != TextDecoding::Kind::utf16BE) {
        qsizetype zeros = 0, controls = 0;
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            zeros += b == 0;
            controls += b < 0x20 && b != '\t' && b != '\n' && b != '\r';
        }
        // Refuses from 2% zeros or 5% control bytes up: 82 zeros or 205 controls in 4096 bytes.
        // Under 50 bytes a single zero is enough. A zero byte counts in both sums. The head must
        // not be empty, or 0 >= 0 would refuse it by accident of arithmetic.
        if (50 * zeros >= bytes.size() || 20 * controls >= bytes.size())
            return false;
    }
    DecodedText decoded;
    try {
        decoded = TextDecoding::decode(bytes, true);
    } catch (const TextDecoding::DecodeError &) {
        return false;
    }
    if (isWindowsSingleByteLabel(decoded.encodingLabel) && !TextDecoding::singleByteTextLooksIntentional(decoded.text))
        return false;
    // Counted in code points, so a character outside the basic plane is one and not two
    // surrogates; surrounding white space does not help to reach the minimum.
    const QList<uint> scalars = decoded.text.trimmed().toUcs4();
    if (scalars.size() < 8)
        return false;
    int letters = 0;
    // Stops at the eighth letter. "Hi there, 42" is long enough with 12 characters but has only 7
    // letters, so it is not taken for text.
    for (const uint c : scalars)
        if (isLetterLike(c) && ++letters == 8)
            return true;
    return false;
}

} // namespace FilePreviewSupport
