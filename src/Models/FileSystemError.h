// The error every FileSystemService operation throws, with the message the user sees. The
// `system` kind stands for a failure the operating system reported (its errno text included).
// Messages show names as VisibleText draws them; the payload keeps the path itself.
#pragma once

#include "Models/UserError.h"

class FileSystemError : public UserError {
public:
    enum class Kind {
        notADirectory,
        unreadableText,
        encodeFailed,
        alreadyExists,
        createFailed,
        invalidName,
        sameDirectory,
        invalidDestination,
        invalidMode,
        invalidAttributeDate,
        invalidPath,
        system,
    };

    static FileSystemError notADirectory(const QString &path);
    static FileSystemError unreadableText(const QString &path);
    // The label is the encoding's display label ("Windows-1252").
    static FileSystemError encodeFailed(const QString &encodingLabel);
    static FileSystemError alreadyExists(const QString &path);
    static FileSystemError createFailed(const QString &path);
    static FileSystemError invalidName();
    static FileSystemError sameDirectory();
    static FileSystemError invalidDestination();
    static FileSystemError invalidMode();
    static FileSystemError invalidAttributeDate();
    // A path that names no local item: empty, relative, or holding a NUL.
    static FileSystemError invalidPath(const QString &path);
    // "<action> <path>: <strerror>", e.g. "Cannot open folder /x: Permission denied".
    static FileSystemError system(int errorNumber, const QString &action, const QString &path);
    // The same with a reason text from a library that reports no errno.
    static FileSystemError system(const QString &action, const QString &path, const QString &reason);

    // A save whose file could neither be replaced nor written in place: the new text is kept
    // beside it, under the name `keptName`.
    static FileSystemError newTextKept(int errorNumber, const QString &path, const QString &keptName);
    // A save into a folder that lets no new file take the file's place, refused because the new
    // text of an earlier save that did not finish is still kept beside it as `keptName`.
    static FileSystemError earlierTextKept(const QString &path, const QString &keptName);

    // The system's text for an errno ("Permission denied").
    static QString reasonText(int errorNumber);

    Kind kind() const { return m_kind; }
    // The URL path or encoding label the message names; empty for kinds without one.
    const QString &payload() const { return m_payload; }
    // The errno of a `system` error, 0 otherwise.
    int errorNumber() const { return m_errorNumber; }

private:
    FileSystemError(Kind kind, QString message, QString payload = {}, int errorNumber = 0);

    Kind m_kind;
    QString m_payload;
    int m_errorNumber;
};
