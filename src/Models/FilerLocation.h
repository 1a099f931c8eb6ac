// Where a pane is: a local folder, a folder inside an archive, or a folder on an FTP server.
#pragma once

#include "Models/FTPDirectoryLocation.h"

#include <QString>

struct FilerLocation {
    enum class Kind { directory, zip, ftp };

    Kind kind = Kind::directory;
    QString url;       // directory: the folder's standardized path; zip: the archive file's path
    QString innerPath; // zip: member path of the folder, empty for the archive's top level
    FTPDirectoryLocation ftpLocation; // ftp only

    static FilerLocation directory(const QString &path) { return {Kind::directory, path, {}, {}}; }
    static FilerLocation zip(const QString &archive, const QString &innerPath) { return {Kind::zip, archive, innerPath, {}}; }
    static FilerLocation ftp(const FTPDirectoryLocation &location) { return {Kind::ftp, {}, {}, location}; }

    bool isDirectory() const { return kind == Kind::directory; }
    bool isZip() const { return kind == Kind::zip; }
    bool isFTP() const { return kind == Kind::ftp; }

    bool operator==(const FilerLocation &o) const;

    // The path text of the pane header and of prompts.
    QString displayPath(bool localized, bool showAllExtensions) const;
};
