// Folder listings as servers send them (MLSD facts, or the long form of ls for LIST) turned into
// items. Pure functions of the bytes: they run on any thread and never touch a file or a server.
#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// One listed entry. The name is the server's exactly, and never empty, ".", "..", longer than
// FTPClient::longestName, or holding "/" or NUL: a listed name is always one component inside the
// listed folder. It may hold a CR or an LF, as the server keeps it: no command can carry such a
// name, and every step refuses it, naming it.
struct FTPListItem {
    QString name;
    bool isDirectory = false;
    bool isHidden = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
    QString mode;  // ten characters, as ls -l shows them
    QString owner; // the server's name for it, or its number where it gives only that; "-" when unknown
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

// The longest name a listed entry may have: no file system here names an item with more, so a
// longer one is a flood (a server that joins line after line into one name) and gives no row.
constexpr qsizetype longestName = 4096;

// What the distinct entries of one listing may cost, counted by `listingCost` (bytes of memory,
// as the window holds them): a folder of some 850,000 entries of 39-character names, and of
// 500,000 whatever their names' length (up to 255 characters). Past it the listing is refused,
// as holding too many entries; a name listed twice costs once, so what a server sends beyond
// its entries never counts.
constexpr qint64 listingCostCap = qint64(448) << 20;
// The cost of one entry: its texts and what a row of it and its item hold besides.
qint64 listingCost(const FTPListItem &item);

// Reads the answer to MLSD or LIST as it arrives, one line at a time, so that what a listing
// holds follows its entries and never the bytes the server sent. Each name is one item, of its
// first line (what is done to one row would befall the other).
//
// Lines: a listing whose lines end in CR LF (every server's does) ends them only there; an LF or
// a CR alone is one of the bytes of the name it stands in, as vsftpd, proftpd's LIST and
// pyftpdlib send such a name. Where the first 64 KiB of the answer hold no CR LF, every LF ends a
// line. In MLSD a line without facts is no entry: it is the rest of the name before it (proftpd
// sends an LF in a name as CR LF there); a line with facts is an entry, whatever came before.
// In LIST a line that is no ls -l entry (a trailer such as "Total 2 files") is passed over.
class ListingReader {
public:
    enum class Format { mlsd, unix };
    explicit ListingReader(Format format);
    ~ListingReader();
    ListingReader(const ListingReader &) = delete;
    ListingReader &operator=(const ListingReader &) = delete;

    // The next bytes of the answer. False once the entries cost more than listingCostCap
    // (`tooMany`): nothing after that is read.
    bool feed(QByteArrayView bytes);
    // The entries once the answer is complete, in the server's order; `folder`, when given,
    // receives what MLSD said of the listed folder and its parent.
    QList<FTPListItem> finish(FTPFolderFacts *folder = nullptr);
    bool tooMany() const;
    // The entries kept so far.
    qsizetype count() const;
    // Whether a line with a "type" fact came: the mark of a real answer to MLSD (a server may
    // answer MLSD with something else).
    bool sawFacts() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// The answer to MLSD (its bytes as Paths::fromNative keeps them). `folder`, when given, receives
// the facts of the listed folder and its parent.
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
// An owner or group to show: trimmed, "-" for none; a number (a server that gives only the
// account's id) stays the number.
QString accountName(const QString &text);

// True when the text holds "type=" in any letter case: the mark of a real answer to MLSD (a
// server may answer MLSD with something else). Never used to read the answer to LIST.
bool looksLikeMLSD(const QString &text);
} // namespace FTPClient
