// The one door to libcurl. Each request runs on an easy handle kept per server account, so a
// site's control connection stays open from one request to the next (a copy of many small files
// logs in once); a handle serves one request at a time. Every call blocks: run it off the main
// thread. A cancelled token stops a running request at libcurl's next progress report.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class CancelToken;

class FTPCurl {
public:
    // Where and as whom. The URL is complete (built by FTPClient); user and
    // password go to libcurl as options, never into the URL.
    struct Connection {
        QByteArray url;
        QByteArray user;
        QByteArray password;
        bool useTLS = false;
        bool passive = true;
    };

    // code: 0 success; above 0 the CURLcode of the request; -1 a failure of this layer.
    // message: libcurl's detailed text or this layer's own text; empty when there is none.
    // refusal: the server's own words when its last reply before a failure refused (a 4xx or 5xx
    // line, as "550 Could not get file size."); empty otherwise.
    // afterTransfer: the failure befell the commands sent after a transfer that the server had
    // confirmed complete. transferBegan: the server had begun a file's transfer (a 1xx reply), so
    // a failed upload may have left part of the file there. tlsFailure: TLS itself failed (the
    // server offers none, or its certificate is not trusted); the message says so and why, and
    // comes before the server's last reply. sessionDropped: the server ended a logged-in session
    // before the transfer began, so nothing was moved. detoured: the upload went again to its
    // detour's place (see Detour), where this result's facts belong; otherwise they belong to the
    // request's own place, also where an attempt that went again there or elsewhere got no word
    // from the server: then the result is that of the attempt that began the transfer.
    // beforeLogin: the request failed on a new connection before the server accepted its login,
    // so none of its commands reached the server.
    struct Result {
        int code = 0;
        QString message;
        QString refusal;
        bool afterTransfer = false;
        bool transferBegan = false;
        bool tlsFailure = false;
        bool sessionDropped = false;
        bool detoured = false;
        bool beforeLogin = false;
        // A listing the server answered as done, but in words that say it could not read the
        // folder (`message` holds them); asking again another way fails the same.
        bool unlistable = false;
        bool ok() const { return code == 0; }
    };

    // Where an upload goes when it must be sent again after its transfer had begun (under TLS 1.2,
    // see limitsTLSTo12): a place of its own, so that it never waits on what the broken attempt
    // left the server holding (vsftpd keeps a file locked while the session that writes it lasts,
    // which a connection cut on this side alone makes minutes), and the commands sent once it is
    // complete there. An empty URL: again to the same place, where `clear` (commands whose failure
    // is let pass, a DELE of the place) first takes away what the broken attempt left: a new file
    // of that name is not the one the dead session holds.
    struct Detour {
        QByteArray url;
        QList<QByteArray> then;
        QList<QByteArray> clear;
    };

    // (bytes moved so far, bytes expected; 0 while unknown) of the running direction; returning
    // true stops the transfer.
    using Progress = std::function<bool(qint64 now, qint64 total)>;

    // What a listing's bytes go to as they arrive, as the server sent them: `take` returns false
    // to end the request (its result then fails with libcurl's write error, and no text of its
    // own: the taker knows why); `restart` voids what came so far, as the request goes again.
    struct ListingSink {
        std::function<bool(QByteArrayView bytes)> take;
        std::function<void()> restart;
    };

    // The listing of the folder that `enter` leads to (a CWD with its whole path), with the
    // given command or libcurl's LIST, sent without a path; the connection's URL names the same
    // folder. One CWD enters it on every listing, also where a kept connection last stood in that
    // folder: a server's session may hold on to the folder it entered (vsftpd), which a folder
    // made anew under the same name is not. `again`: a request of the same listing entered the
    // folder just before; where that was the last request on the kept connection, it still stands
    // there and no CWD goes. A listing runs as long as the server sends: it fails only where
    // nothing comes for `listStallTimeout` (the connect limit aside), however long the whole takes.
    static Result list(const Connection &connection, const QByteArray &enter, const QByteArray &listCommand,
                       const ListingSink &sink, const CancelToken *token = nullptr, bool again = false);
    // Writes the remote file to the local path (created or truncated); a failure leaves no file.
    // With `askSize` the server is asked the file's size before the transfer (SIZE), which the
    // progress reports then carry as their total; without, the transfer must bring the size the
    // server announces as it begins, when it names one.
    static Result download(const Connection &connection, const QString &localPath, const Progress &progress = {},
                           const CancelToken *token = nullptr, bool askSize = true);
    // `then`: commands sent on the same connection as soon as the server confirmed the upload (a
    // rename into place); none when the upload fails. Result::afterTransfer tells their failure.
    // Only a regular file (links followed) is read: anything else fails before it is opened, and
    // the open never waits (a pipe swapped in at the last moment fails too).
    static Result upload(const Connection &connection, const QString &localPath, const Progress &progress = {},
                         const CancelToken *token = nullptr, const QList<QByteArray> &then = {},
                         const Detour &detour = {});
    // Sends one command after the login and collects the server's reply to that command (and only
    // to it). Succeeds whenever a reply came, also a refusal, which leaves the connection in use.
    // The limits are those of a quick question unless given. `keepConnection` false closes the
    // connection afterwards, and with it any state the command left in the server's session.
    static Result quoteReply(const Connection &connection, const QByteArray &command, QByteArray &reply,
                             long overallLimit = quoteTimeout, long connectLimit = quoteConnectTimeout,
                             bool keepConnection = true);
    // Sends the commands one after another, each whatever the server answered the one before, on a
    // connection closed afterwards with whatever they changed of the server's session (a CWD that
    // libcurl would not know of), and collects the reply to each, in their order (empty for one
    // that got none). Succeeds whenever the last one was answered.
    static Result quoteReplies(const Connection &connection, const QList<QByteArray> &commands,
                               QList<QByteArray> &replies);
    // Logs in on a fresh connection and collects the server's reply to the PWD that libcurl sends
    // after every login: the folder the login lands in. The connection is kept for later requests.
    static Result loginReply(const Connection &connection, QByteArray &reply, const CancelToken *token = nullptr);
    // Sends one or two commands after the login; stops at the first the server refuses.
    static Result commands(const Connection &connection, const QByteArray &command1,
                           const QByteArray &command2 = {});

    // The request limits in seconds: overall, to connect; a login's and a quoted reply's own.
    static constexpr long requestTimeout = 120;
    static constexpr long connectTimeout = 15;
    static constexpr long listTimeout = 20;
    // A listing fails where nothing comes for this long: a server may say nothing while it reads
    // and sorts a big folder before its first line (proftpd's LIST of 750,000 entries: 40 s).
    static constexpr long listStallTimeout = 120;
    static constexpr long quoteTimeout = 8;
    static constexpr long quoteConnectTimeout = 5;
    // A file transfer has no overall limit, but one that moves nothing for this long has a
    // server that stopped answering.
    static constexpr long stallTimeout = 60;
    // The certificate authorities TLS peers are checked against, instead of the system's; empty
    // for the system's. Verification itself is never turned off.
    static void setCertificateAuthorityFile(const QString &path);
    // Tests: shorter limits for listings and logins (0 restores the standard ones).
    static void setListTimeoutForTesting(long seconds);
    // Tests: a shorter stall limit for file transfers (0 restores the standard one).
    static void setStallTimeoutForTesting(long seconds);
    // Closes every kept connection and forgets what was learned of the servers (in tests that
    // need a fresh login).
    static void closeIdleConnections();
    // As the program ends: tells each server whose connection is kept goodbye (QUIT) and closes
    // the connections, all at once, waiting at most `limit` for the servers' answers. False when
    // a connection is still closing then (a server that does not answer): its thread must not
    // outlive the process's static objects.
    static bool quitConnections(std::chrono::milliseconds limit);

    // Listings and file transfers outlast a server that drops the session before a transfer
    // begins (pyftpdlib and vsftpd end the session when no port is left for a passive data
    // connection, as when the loopback's ports all wait out the close of earlier transfers): the
    // request goes again on a fresh login after a pause, the pauses growing to about a minute in
    // all, which is as long as a closed connection holds its port. A cancel ends the waiting.
    static constexpr int retryPausesMs[] = {100, 250, 500, 1000, 2000, 4000, 8000, 16000, 30000};

    // Over FTPS, a server that requires each data connection to resume the control connection's
    // TLS session (vsftpd's require_ssl_reuse, proftpd's default) refuses the data connection
    // that follows an upload under TLS 1.3: the session ticket the upload's connection brought is
    // never read, and the one it used is spent. That unread ticket also makes the close of an
    // upload's data connection a reset now and then, which loses what the server had not read
    // yet: vsftpd answers "426 Failure reading network stream.". Such a refusal ("522", "425",
    // or "426" ending an upload) makes the account use TLS 1.2 at most from then on (its sessions
    // resume any number of times, and it has no tickets after the handshake) and the request go
    // again once; learned per account and run.
    static bool limitsTLSTo12(const Connection &connection);

    // Whether the server account answered LIST with options ("LIST -a") as it should; learned once
    // per account and run, so that a server that does not is not asked that way again.
    static bool refusesListOptions(const Connection &connection);
    static void noteListOptionsRefused(const Connection &connection);
    // Whether it answered "LIST -a" with entries, as only a server that takes "-a" as an option
    // does: an empty answer of its is an empty folder, not asked again without the option.
    static bool honoursListOptions(const Connection &connection);
    static void noteListOptionsHonoured(const Connection &connection);

    // Whether the account's server has MLSD: unknown until asked; `absent` once it answered MLSD
    // as a command it does not know (500, 502), so that its listings go straight to LIST. Learned
    // once per account and run.
    enum class Mlsd { unknown, absent };
    static Mlsd mlsd(const Connection &connection);
    static void noteMlsdAbsent(const Connection &connection);

    // How the account's MLSD answers treat symbolic links, as one listing that asked LIST as well
    // showed it: unknown until a LIST shows a link; `hidden` where MLSD left a link out (one that
    // leads nowhere) or gave it by its target; `marked` where MLSD marked every link LIST showed.
    // Learned once per account and run.
    enum class MlsdLinks { unknown, hidden, marked };
    static MlsdLinks mlsdLinks(const Connection &connection);
    static void noteMlsdLinks(const Connection &connection, MlsdLinks links);

    // What the account makes of the ends of a name it may store under another (the blanks at its
    // start, a "/", then the blanks and dots at its end): the ends it stored in their place, in the
    // same form, as a probe of the same ends showed; none until learned. Learned per account and
    // run, so that a copy of many such names asks once.
    static std::optional<QString> storedEnds(const Connection &connection, const QString &ends);
    static void noteStoredEnds(const Connection &connection, const QString &ends, const QString &stored);

    // False when the text would put a line break or a NUL into the command stream: such a text
    // could end one FTP command and start another.
    static bool isCommandSafe(const QByteArray &text);
};
