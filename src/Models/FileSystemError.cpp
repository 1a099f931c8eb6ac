/*
 * Builds the errors of file operations, one factory per situation, each pairing a kind with a
 * finished message. Paths pass through `VisibleText::line` for the message, while the payload
 * keeps the original string for code that needs the real path. Failures reported by the system
 * share `Kind::system` and may carry an error number. Some messages are fixed English, others are
 * looked up in the current language when the error is made.
 */
#include "Models/FileSystemError.h"

#include "Models/AppLanguage.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"

#include <cerrno>
#include <string.h>

namespace {
// Gives the last component alone, for messages where the name is enough; the full path still
// travels in the payload.
QString shownName(const QString &path)
{
    return VisibleText::line(Paths::lastComponent(path));
}
} // namespace

FileSystemError::FileSystemError(Kind kind, QString message, QString payload, int errorNumber)
    : UserError(std::move(message)), m_kind(kind), m_payload(std::move(payload)), m_errorNumber(errorNumber)
{
}

FileSystemError FileSystemError::notADirectory(const QString &path)
{
    return {Kind::notADirectory, QStringLiteral("Not a directory: ") + VisibleText::line(path), path};
}

FileSystemError FileSystemError::unreadableText(const QString &path)
{
    return {Kind::unreadableText, QStringLiteral("Cannot read as text: ") + shownName(path), path};
}

FileSystemError FileSystemError::encodeFailed(const QString &encodingLabel)
{
    // Read at the moment of the failure, so the message follows a language change.
    const QString format = AppLanguages::localized(QStringLiteral("save.encoding_unsupported"));
    // The payload here is the encoding label, not a path, so code reading it must look at the kind
    // first.
    return {Kind::encodeFailed, format.arg(encodingLabel), encodingLabel};
}

FileSystemError FileSystemError::alreadyExists(const QString &path)
{
    return {Kind::alreadyExists, QStringLiteral("Already exists: ") + shownName(path), path};
}

FileSystemError FileSystemError::createFailed(const QString &path)
{
    return {Kind::createFailed, QStringLiteral("Cannot create: ") + shownName(path), path};
}

FileSystemError FileSystemError::invalidName()
{
    // With no path to report, the payload is left at its default.
    return {Kind::invalidName, QStringLiteral("Invalid name")};
}

FileSystemError FileSystemError::sameDirectory()
{
    return {Kind::sameDirectory, QStringLiteral("Source and destination are the same directory")};
}

FileSystemError FileSystemError::invalidDestination()
{
    return {Kind::invalidDestination, QStringLiteral("Destination is not an existing folder")};
}

FileSystemError FileSystemError::invalidMode()
{
    return {Kind::invalidMode, QStringLiteral("Invalid mode (use rwxr-xr-x or octal 644)")};
}

FileSystemError FileSystemError::invalidAttributeDate()
{
    return {Kind::invalidAttributeDate, QStringLiteral("Invalid date/time (yy-MM-dd HH:mm:ss)")};
}

FileSystemError FileSystemError::invalidPath(const QString &path)
{
    return {Kind::invalidPath, QStringLiteral("Invalid path: \"") + VisibleText::line(path) + QLatin1Char('"'), path};
}

// Takes the number as an argument instead of reading errno, which calls made since the failure may
// have changed.
QString FileSystemError::reasonText(int errorNumber)
{
    // Use the returned pointer, not `buffer`, which may be left unwritten. `fromLocal8Bit` copies
    // the text, so the result outlives this local array.
    char buffer[256];
    // The GNU strerror_r: thread-safe, returns the text (not always in the buffer).
    return QString::fromLocal8Bit(strerror_r(errorNumber, buffer, sizeof buffer));
}

// Action "Cannot open", path "/tmp/a" and ENOENT give "Cannot open /tmp/a: No such file or
// directory" in an English locale. The action comes without a trailing space or colon, as both are
// added here.
FileSystemError FileSystemError::system(int errorNumber, const QString &action, const QString &path)
{
    const QString reason = reasonText(errorNumber);
    return {Kind::system, action + QLatin1Char(' ') + VisibleText::line(path) + QStringLiteral(": ") + reason, path,
            errorNumber};
}

FileSystemError FileSystemError::newTextKept(int errorNumber, const QString &path, const QString &keptName)
{
    const QString format = AppLanguages::localized(QStringLiteral("save.new_text_kept"));
    // One `arg` call fills the path, reason and kept name in a single pass. Chained calls would
    // also replace a "%2" that happens to stand in a file name.
    return {Kind::system, format.arg(VisibleText::line(path), reasonText(errorNumber), VisibleText::line(keptName)), path,
            errorNumber};
}

FileSystemError FileSystemError::earlierTextKept(const QString &path, const QString &keptName)
{
    const QString format = AppLanguages::localized(QStringLiteral("save.earlier_text_kept"));
    // No error number is passed in, so EEXIST is set here and callers that test the number see an
    // existing file.
    return {Kind::system, format.arg(VisibleText::line(path), VisibleText::line(keptName)), path, EEXIST};
}

// For failures described by text rather than by an error number: the caller supplies the reason
// and the number is 0. The type of the first argument selects between the two `system` overloads.
FileSystemError FileSystemError::system(const QString &action, const QString &path, const QString &reason)
{
    return {Kind::system, action + QLatin1Char(' ') + VisibleText::line(path) + QStringLiteral(": ") + reason, path, 0};
}
