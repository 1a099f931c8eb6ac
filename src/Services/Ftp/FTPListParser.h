// Folder listings as servers send them (MLSD facts, or the long form of ls for LIST) turned into
// items. Pure functions of the text: they run on any thread and never touch a file or a server.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One listed entry. The name is the server's exactly, and never empty, ".", "..", or holding
// "/", LF or NUL: a listed name is always one component inside the listed folder. A CR in it is
// kept (lines end at LF, or CR LF), as every other byte of a name is.
struct FTPListItem {
    QString name;
    bool isDirectory = false;
    bool isHidden = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
    QString mode;  // ten characters, as ls -l shows them
    QString owner; // "-" when unknown or numeric
    QString group;
    // The server says the entry is a symbolic link (LIST's "l" mode, MLSD's link types). A link to
    // a folder may still come as a folder without this: many servers report it by its target.
    bool isLink = false;
    // MLSD's "unique" fact: the same text for two names of one item; empty when not sent.
    QString unique;
    // MLSD's "perm" fact, lower-cased (RFC 3659: "d" the entry may be deleted, "p" a folder's
    // entries may be); none when not sent.
    std::optional<QString> perm;

    bool operator==(const FTPListItem &) const = default;
};

// What an answer to MLSD says of the listed folder itself (its "type=cdir" line) and of the
// folder that holds it ("type=pdir"), or MLST of the one path it was asked about. Empty texts and
// no perm where the server sent none.
struct FTPFolderFacts {
    QString unique;
    std::optional<QString> perm;
    QString parentUnique;
};

namespace FTPClient {

// The most entries a listing may hold. A server's answer is read line by line and a name it
// lists twice is one item, of its first line (what is done to one row would befall the other), so
// that what a listing costs follows its entries, never its lines; past this many the parse stops
// and says so through `tooMany`, and the listing is refused rather than shown in part.
constexpr qsizetype listItemCap = 100000;

// The answer to MLSD. `folder`, when given, receives the facts of the listed folder and its parent.
QList<FTPListItem> parseMLSD(const QString &text, FTPFolderFacts *folder = nullptr, bool *tooMany = nullptr);
// The answer to MLST: the facts of the path asked about (no parent).
FTPFolderFacts parseMLST(const QString &reply);
// The answer to LIST, always read as ls -l, whatever its names look like.
QList<FTPListItem> parseUnix(const QString &text, bool *tooMany = nullptr);

// "yyyyMMddHHmmss" in UTC, a fraction after "." ignored.
std::optional<QDateTime> parseMLSDDate(const QString &value);
// An ls -l date in local time: "Mar 3 14:05" (this year) or "Mar 3 2020".
std::optional<QDateTime> parseUnixDate(const QString &month, const QString &day, const QString &yearOrTime);
// A "unix.mode" fact (octal, or already symbolic) as ten characters; `type` lower-cased.
std::optional<QString> symbolicMode(const std::optional<QString> &unixMode, const QString &type);
// An owner or group to show: "-" for none and for numeric ids.
QString accountName(const QString &text);

// True when the text holds "type=" in any letter case: the mark of a real answer to MLSD (a
// server may answer MLSD with something else). Never used to read the answer to LIST.
bool looksLikeMLSD(const QString &text);
} // namespace FTPClient
