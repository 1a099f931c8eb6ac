#include "Services/Ftp/FTPCurl.h"

#include "Models/AppLanguage.h"
#include "Models/FileSystemError.h"
#include "Models/Paths.h"
#include "Platform/JobRuntime.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <mutex>
#include <sys/stat.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Whether a request stops: its token, or where it was given none the token of the job it runs in
// (a command, a quoted question), is cancelled, or the program ends; so that no request keeps a
// thread and its handle past its owner or the end's bounded wait.
bool stopped(const CancelToken *token)
{
    if (!token)
        token = Jobs::currentToken();
    return (token && token->isCancelled()) || Jobs::isShuttingDown();
}

// An easy handle and the multi handle that drives it. The multi handle owns the connection cache,
// so the two stay together: the next request on the pair reuses the logged-in control connection.
struct KeptHandle {
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    // The kept connection was made with TLS 1.2 at most. libcurl reuses an explicit-TLS
    // connection whatever TLS version the next request asks for, so a request whose account has
    // changed its limit since makes a connection of its own, which takes the old one's place.
    bool tlsUpTo12 = false;
    // The path libcurl remembers as its connection's folder (its "previous path"), as the requests
    // on this handle left it, which decides whether it sends a CWD of its own before a listing:
    // `empty`, that of a request naming no path, also what a connection not yet made starts from
    // (it sends none for a request naming none); `none` after a connection made by a file's
    // transfer, which names its whole path and changes no folder (it then goes back to the login
    // folder before a request naming none); `folder`, the folder a listing that named it entered;
    // `unknown` after a failure.
    enum class CurlPath { empty, none, folder, unknown } curlPath = CurlPath::empty;
    QByteArray curlFolder; // for `folder`: as libcurl holds it, decoded, with its final "/"
    // The CWD of the listing that was the last request on the connection, which stands there
    // since; empty after any other request.
    QByteArray standsIn;
};

void cleanup(const KeptHandle &kept)
{
    if (kept.easy)
        curl_easy_cleanup(kept.easy);
    if (kept.multi)
        curl_multi_cleanup(kept.multi);
}

// Handles kept per server account; curl_easy_reset keeps the options out of the next request
// while the multi handle keeps the live connections. Guarded by `mutex`.
struct HandlePool {
    std::mutex mutex;
    std::map<QByteArray, std::vector<KeptHandle>> idle;
    QByteArray caFile;
    std::set<QByteArray> refusesListOptions; // account keys
    std::set<QByteArray> lacksMlsd;          // account keys
    std::set<QByteArray> honoursListOptions; // account keys
    std::set<QByteArray> tlsUpTo12;          // account keys
    std::map<QByteArray, FTPCurl::MlsdLinks> mlsdLinks;
    std::map<std::pair<QByteArray, QString>, QString> storedEnds; // (account key, ends) -> stored ends
};

HandlePool &pool()
{
    static HandlePool instance;
    return instance;
}

std::atomic<long> listTimeoutOverride{0};
std::atomic<long> stallTimeoutOverride{0};

// A few idle handles per account cover both panes, a transfer and a free-space query at once.
constexpr size_t idlePerAccount = 4;

// The longest a request sleeps between two turns of libcurl's state machine, so that a cancel
// reaches a request that reports no progress.
constexpr int pollSliceMs = 5;

// Whether libcurl left the request waiting on no socket at all. It does so when the reply to EPSV
// is read in the same turn as the command went out: the data connection is due, but nothing would
// wake the request for it before its next timer (its own loop sleeps up to a second there). Such a
// request is turned again at once; a handful of such turns in a row fall back to the slice, so
// that a request that has nothing but a timer to wait for cannot spin.
bool waitsOnNoSocket(CURLM *multi)
{
    fd_set reading, writing, failing;
    FD_ZERO(&reading);
    FD_ZERO(&writing);
    FD_ZERO(&failing);
    int highest = -1;
    return curl_multi_fdset(multi, &reading, &writing, &failing, &highest) == CURLM_OK && highest == -1;
}
constexpr int immediateTurns = 8;

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

QByteArray accountKey(const FTPCurl::Connection &c)
{
    // The URL's scheme, host and port: everything up to the path.
    const qsizetype hostStart = c.url.indexOf("://");
    const qsizetype pathStart = hostStart < 0 ? -1 : c.url.indexOf('/', hostStart + 3);
    QByteArray key = pathStart < 0 ? c.url : c.url.left(pathStart);
    key += '\n' + c.user + '\n' + (c.useTLS ? "tls" : "plain") + (c.passive ? "-pasv" : "-port");
    return key;
}

QString layerText(const char *key)
{
    return AppLanguages::localized(QString::fromLatin1(key));
}

// The server's replies as libcurl reads them: the final line of the latest one is kept, so that a
// failure can carry the server's own words. A reply continues over lines "550-…" and ends with the
// line "550 …".
struct ReplyTrail {
    QByteArray last;
    // How far a file's transfer got by the replies: its start (a 1xx reply), the reply that ended
    // it well (2xx) or not, and any reply after a good end, which answers a command sent once the
    // transfer was complete.
    enum class Stage { before, started, ended, broken, followed } stage = Stage::before;
    // The size the start reply announced ("150 … (4096 bytes)."); -1 when it named none.
    qint64 announced = -1;
    bool loggedIn = false; // a login was accepted (230)
    // A reply came that no login in progress gives (only the greeting, AUTH's and USER's do).
    bool pastLogin = false;
    bool passwordAsked = false; // the server asked for the password (331), which libcurl then sent

    static size_t header(char *data, size_t size, size_t count, void *user)
    {
        auto *trail = static_cast<ReplyTrail *>(user);
        const size_t n = size * count;
        // A reply line is short; a longer one is cut rather than kept whole.
        const QByteArray line = QByteArray(data, qsizetype(std::min<size_t>(n, 512))).trimmed();
        const bool coded = line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1])) &&
                           std::isdigit(uchar(line[2]));
        if (coded && (line.size() == 3 || line[3] == ' ')) {
            trail->last = line;
            trail->advance(line);
        }
        return n;
    }
    void advance(const QByteArray &line)
    {
        if (line.startsWith("230"))
            loggedIn = true;
        if (!line.startsWith("220") && !line.startsWith("234") && !line.startsWith("331"))
            pastLogin = true;
        if (line.startsWith("331"))
            passwordAsked = true;
        if (line[0] == '1') {
            stage = Stage::started;
            announced = announcedSize(line);
        } else if (stage == Stage::started) {
            stage = line[0] == '2' ? Stage::ended : Stage::broken;
        } else if (stage == Stage::ended) {
            stage = Stage::followed;
        }
    }
    // The byte count at the very end of a start reply, as servers in the BSD tradition write it.
    static qint64 announcedSize(const QByteArray &line)
    {
        QByteArray text = line;
        if (text.endsWith('.'))
            text.chop(1);
        if (!text.endsWith(" bytes)"))
            return -1;
        text.chop(7);
        const QByteArray digits = text.mid(text.lastIndexOf('(') + 1);
        const bool plain = !digits.isEmpty() && digits.size() <= 18 &&
                           std::all_of(digits.cbegin(), digits.cend(), [](char c) { return std::isdigit(uchar(c)); });
        return plain && text.endsWith("(" + digits) ? digits.toLongLong() : -1;
    }
    // The latest reply when it refused what was asked.
    QString refusal() const
    {
        return !last.isEmpty() && (last[0] == '4' || last[0] == '5') ? QString::fromUtf8(last) : QString();
    }
};

// Why libcurl refused a server's certificate: the common reasons in the user's language, any
// other in OpenSSL's own words. `ownAuthorityHelps`: trusting an authority of one's own (or the
// certificate itself) would make it trusted, which is so only where no trusted authority vouches
// for it; an expired certificate or one for another host name stays refused whoever vouches.
struct CertificateReason {
    QString text;
    bool ownAuthorityHelps = false;
};
CertificateReason certificateReason(const QString &detail)
{
    static const struct {
        const char *words;
        const char *key;
        bool ownAuthorityHelps;
    } reasons[] = {
        // The chain's own root first: its words hold those of a lone self-signed certificate.
        {"self-signed certificate in certificate chain", "ftp.certificate_unknown_authority", true},
        {"self signed certificate in certificate chain", "ftp.certificate_unknown_authority", true},
        {"self-signed certificate", "ftp.certificate_self_signed", true},
        {"self signed certificate", "ftp.certificate_self_signed", true},
        {"unable to get local issuer certificate", "ftp.certificate_unknown_authority", true},
        {"unable to get issuer certificate", "ftp.certificate_unknown_authority", true},
        {"certificate has expired", "ftp.certificate_expired", false},
        {"certificate is not yet valid", "ftp.certificate_not_yet_valid", false},
        {"target host name", "ftp.certificate_other_host", false},
    };
    for (const auto &reason : reasons)
        if (detail.contains(QLatin1String(reason.words)))
            return {layerText(reason.key), reason.ownAuthorityHelps};
    const QString prefix = QStringLiteral("SSL certificate problem: ");
    return {detail.startsWith(prefix) ? detail.mid(prefix.size()) : detail, false};
}

// Sentences of a message, one after the other: a blank between them, none after a Japanese full
// stop.
QString followedBy(const QString &text, const QString &sentence)
{
    return text + (text.endsWith(QChar(0x3002)) ? QString() : QStringLiteral(" ")) + sentence;
}

// The words libcurl ends a transfer with when its stall limits struck: nothing moved for the
// low-speed time, or a reply did not come within the server-response time.
bool isStall(const FTPCurl::Result &result)
{
    return result.code == CURLE_OPERATION_TIMEDOUT &&
           (result.message.startsWith(QLatin1String("Operation too slow")) ||
            result.message == QLatin1String("server response timeout") ||
            result.message == QLatin1String("FTP response timeout"));
}

// One request on a pooled handle: taken at construction, options reset, given back afterwards.
// libcurl itself closes a connection that a failure, a time-out or an abort left unusable, so a
// handle is kept whatever the outcome: a refused command does not cost the next request a login.
class Request {
public:
    explicit Request(const FTPCurl::Connection &connection) : m_key(accountKey(connection))
    {
        globalInit();
        {
            std::lock_guard lock(pool().mutex);
            auto &handles = pool().idle[m_key];
            if (!handles.empty()) {
                m_kept = handles.back();
                handles.pop_back();
            }
            m_caFile = pool().caFile;
            m_tlsUpTo12 = pool().tlsUpTo12.count(m_key) > 0;
        }
        if (m_kept.easy) {
            curl_easy_reset(m_kept.easy);
        } else {
            m_kept.easy = curl_easy_init();
            m_kept.multi = curl_multi_init();
            if (!m_kept.easy || !m_kept.multi) {
                cleanup(m_kept);
                m_kept = {};
            } else {
                // One request at a time, so one connection: a new one closes the one before.
                curl_multi_setopt(m_kept.multi, CURLMOPT_MAXCONNECTS, 1L);
            }
        }
        m_handle = m_kept.easy;
        m_error[0] = '\0';
        m_standsIn = std::exchange(m_kept.standsIn, QByteArray());
    }
    ~Request()
    {
        if (!m_handle)
            return;
        if (!m_dropConnection) {
            std::lock_guard lock(pool().mutex);
            auto &handles = pool().idle[m_key];
            if (handles.size() < idlePerAccount) {
                handles.push_back(m_kept);
                return;
            }
        }
        cleanup(m_kept);
    }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    CURL *handle() const { return m_handle; }

    // The handle with the connection options set, or the layer's failure.
    std::optional<FTPCurl::Result> open(const FTPCurl::Connection &c, long overallTimeout, long connectLimit);

    // The connection options every request shares; false when a text is unsafe to send.
    bool configure(const FTPCurl::Connection &c, long overallTimeout, long connectLimit)
    {
        if (!FTPCurl::isCommandSafe(c.url) || !FTPCurl::isCommandSafe(c.user) || !FTPCurl::isCommandSafe(c.password))
            return false;
        m_url = c.url;
        m_user = c.user;
        m_password = c.password;
        curl_easy_setopt(m_handle, CURLOPT_URL, m_url.constData());
        curl_easy_setopt(m_handle, CURLOPT_USERNAME, m_user.constData());
        curl_easy_setopt(m_handle, CURLOPT_PASSWORD, m_password.constData());
        curl_easy_setopt(m_handle, CURLOPT_USE_SSL, long(c.useTLS ? CURLUSESSL_ALL : CURLUSESSL_NONE));
        curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(m_handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (c.useTLS && m_tlsUpTo12)
            curl_easy_setopt(m_handle, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_DEFAULT) | long(CURL_SSLVERSION_MAX_TLSv1_2));
        if (c.useTLS && m_kept.tlsUpTo12 != m_tlsUpTo12)
            curl_easy_setopt(m_handle, CURLOPT_FRESH_CONNECT, 1L);
        m_kept.tlsUpTo12 = c.useTLS && m_tlsUpTo12;
        if (!m_caFile.isEmpty())
            curl_easy_setopt(m_handle, CURLOPT_CAINFO, m_caFile.constData());
        curl_easy_setopt(m_handle, CURLOPT_TIMEOUT, overallTimeout);
        curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT, connectLimit);
        curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_handle, CURLOPT_FTP_SKIP_PASV_IP, 1L);
        curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_error);
        curl_easy_setopt(m_handle, CURLOPT_HEADERFUNCTION, &ReplyTrail::header);
        curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, &m_replies);
        if (!c.passive)
            curl_easy_setopt(m_handle, CURLOPT_FTPPORT, "-");
        return true;
    }

    // Progress reports reach `progress`; a cancelled token or a true answer stops the request.
    void watch(const FTPCurl::Progress *progress, const CancelToken *token)
    {
        m_progress = progress;
        m_token = token;
        curl_easy_setopt(m_handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_handle, CURLOPT_XFERINFOFUNCTION, &Request::onProgress);
        curl_easy_setopt(m_handle, CURLOPT_XFERINFODATA, this);
    }

    // Runs the request; the message is libcurl's detail, else its text for the code.
    FTPCurl::Result perform()
    {
        const std::optional<CURLcode> outcome = drive();
        // The error buffer belongs to this call only: a kept handle must not point at it.
        curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
        if (!outcome) {
            m_kept.curlPath = KeptHandle::CurlPath::unknown;
            return {-1, layerText("ftp.prepare_failed"), {}};
        }
        CURLcode code = *outcome;
        notePath(code == CURLE_OK);
        if (code == CURLE_OK && m_checkAnnounced && m_replies.announced >= 0) {
            curl_off_t received = 0;
            if (curl_easy_getinfo(m_handle, CURLINFO_SIZE_DOWNLOAD_T, &received) == CURLE_OK &&
                received != m_replies.announced)
                code = CURLE_PARTIAL_FILE;
        }
        if (code == CURLE_OK)
            return {};
        QString message = QString::fromUtf8(m_error).trimmed();
        if (message.isEmpty())
            message = QString::fromUtf8(curl_easy_strerror(code));
        // libcurl's words for a control connection the server closed under it ("response reading
        // failed (errno: 115)") name a stale errno rather than what happened.
        if (code == CURLE_RECV_ERROR && message.startsWith(QLatin1String("response reading failed")))
            message = layerText("ftp.server_closed");
        // A server without TLS refuses AUTH with words of its own ("530 Please login with USER and
        // PASS."), which would read as a wrong password; a refused certificate is told by OpenSSL's
        // words alone.
        const QString refusal = m_replies.refusal();
        long connects = 0;
        curl_easy_getinfo(m_handle, CURLINFO_NUM_CONNECTS, &connects);
        bool tlsFailure = true;
        if (code == CURLE_USE_SSL_FAILED)
            message = layerText("ftp.tls_not_offered").arg(refusal.isEmpty() ? message : refusal);
        else if (code == CURLE_PEER_FAILED_VERIFICATION)
            message = untrustedCertificate(message, connects);
        else if (const long verified = verifyResult(); verified != 0) {
            // A data connection whose certificate was refused after EPSV: libcurl then tries PASV
            // and reports that exchange ("Bad PASV/EPSV response") in place of the refusal. The
            // server's late answer to the broken handshake would meet the next command sent on
            // this connection, which therefore goes.
            message = untrustedCertificate(verifyFailureText(verified), connects);
            m_dropConnection = true;
        } else
            tlsFailure = false;
        // The server ended a session that was logged in (this request's own login, or a kept
        // connection's) before the transfer began. A server that closes a new connection before
        // any login does not count: it would do so every time.
        const bool dropped = (code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING) &&
                             m_replies.stage == ReplyTrail::Stage::before && (connects == 0 || m_replies.loggedIn);
        // A new connection that failed before its login was accepted carried none of the request.
        const bool beforeLogin = connects > 0 && !m_replies.loggedIn && !m_replies.pastLogin;
        return {int(code),
                message,
                refusal,
                m_replies.stage == ReplyTrail::Stage::followed,
                m_replies.stage != ReplyTrail::Stage::before,
                tlsFailure,
                dropped,
                false,
                beforeLogin};
    }

    // What libcurl remembers of the folder of the handle's connection (see KeptHandle::CurlPath).
    KeptHandle::CurlPath curlPath() const { return m_kept.curlPath; }
    // The folder the last request on the connection, a listing, entered (its CWD); empty when
    // that request was another.
    const QByteArray &standsIn() const { return m_standsIn; }
    void noteStandsIn(const QByteArray &enter) { m_kept.standsIn = enter; }
    const QByteArray &curlFolder() const { return m_kept.curlFolder; }
    // This request is a listing whose URL names the folder it lists, `decoded` as libcurl reads it.
    void namesFolder(const QByteArray &decoded) { m_listedFolder = decoded; }

    // A download whose size was not asked first: one that brings fewer or more bytes than the
    // server announced when it began fails, as libcurl fails one short of the asked size.
    void checkAnnouncedSize()
    {
        curl_easy_setopt(m_handle, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        m_checkAnnounced = true;
    }

private:
    // What the request left libcurl remembering of its connection's folder.
    void notePath(bool ok)
    {
        using CurlPath = KeptHandle::CurlPath;
        long connects = 0;
        curl_easy_getinfo(m_handle, CURLINFO_NUM_CONNECTS, &connects);
        const qsizetype scheme = m_url.indexOf("://");
        const qsizetype slash = scheme < 0 ? -1 : m_url.indexOf('/', scheme + 3);
        if (!ok) {
            m_kept.curlPath = CurlPath::unknown;
        } else if (slash < 0 || slash + 1 == m_url.size()) {
            m_kept.curlPath = CurlPath::empty;
        } else if (!m_listedFolder.isEmpty()) {
            m_kept.curlPath = CurlPath::folder;
            m_kept.curlFolder = m_listedFolder;
        } else if (connects > 0) {
            // A file's whole path: libcurl keeps what it remembered, nothing on a new connection
            // (the count takes in the data connection, so a kept one may count as new as well:
            // then libcurl is only left to enter a listing's folder itself).
            m_kept.curlPath = CurlPath::none;
        }
    }

    // OpenSSL's verdict on a certificate of this request's handshakes, an X509_V_ERR_… code; 0
    // where every certificate seen was trusted or none was. libcurl sets 1 as a handshake begins
    // and keeps it where the handshake broke off before any certificate was checked.
    long verifyResult() const
    {
        long verified = 0;
        if (curl_easy_getinfo(m_handle, CURLINFO_SSL_VERIFYRESULT, &verified) != CURLE_OK || verified == 1)
            return 0;
        return verified;
    }
    // OpenSSL's words for its verify errors (X509_V_ERR_…), as libcurl quotes them where it
    // reports the refusal itself.
    static QString verifyFailureText(long verified)
    {
        switch (verified) {
        case 2: return QStringLiteral("unable to get issuer certificate");
        case 9: return QStringLiteral("certificate is not yet valid");
        case 10: return QStringLiteral("certificate has expired");
        case 18: return QStringLiteral("self-signed certificate");
        case 19: return QStringLiteral("self-signed certificate in certificate chain");
        case 20: return QStringLiteral("unable to get local issuer certificate");
        default: return QStringLiteral("certificate verify error %1").arg(verified);
        }
    }

    // A refused certificate, and whether the password stayed here: so only where the refusal
    // ended this request's own new connection before the server asked for the password. A data
    // connection is refused after the login, and a kept connection logged in long before.
    QString untrustedCertificate(const QString &detail, long connects) const
    {
        const CertificateReason reason = certificateReason(detail);
        QString message = layerText("ftp.certificate_untrusted").arg(reason.text);
        if (connects > 0 && !m_replies.passwordAsked)
            message = followedBy(message, layerText("ftp.no_password_sent"));
        if (reason.ownAuthorityHelps)
            message = followedBy(message, layerText("ftp.certificate_own_authority"));
        return message;
    }

    // Runs the request on the kept multi handle until libcurl reports it done; nothing when the
    // multi interface itself failed. A request that stops (stopped()) ends between two turns as
    // well, so one stalled without progress reports still stops.
    std::optional<CURLcode> drive()
    {
        CURLM *multi = m_kept.multi;
        if (curl_multi_add_handle(multi, m_handle) != CURLM_OK)
            return std::nullopt;
        std::optional<CURLcode> outcome;
        int stuck = 0;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                break;
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(multi, &queued))
                if (message->msg == CURLMSG_DONE && message->easy_handle == m_handle)
                    outcome = message->data.result;
            if (outcome || running == 0)
                break;
            if (stopped(m_token)) {
                outcome = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            stuck = waitsOnNoSocket(multi) ? stuck + 1 : 0;
            if (stuck > 0 && stuck <= immediateTurns)
                continue;
            if (curl_multi_poll(multi, nullptr, 0, pollSliceMs, nullptr) != CURLM_OK)
                break;
        }
        // Removing the handle mid-transfer makes libcurl close that connection; a finished one stays
        // in the multi handle's cache for the next request.
        curl_multi_remove_handle(multi, m_handle);
        return outcome;
    }

    static int onProgress(void *self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
    {
        auto *request = static_cast<Request *>(self);
        if (stopped(request->m_token))
            return 1;
        if (!request->m_progress || !*request->m_progress)
            return 0;
        const bool upload = ulTotal > 0 || ulNow > 0;
        return (*request->m_progress)(upload ? ulNow : dlNow, upload ? ulTotal : dlTotal) ? 1 : 0;
    }

    QByteArray m_key;
    QByteArray m_caFile;
    bool m_tlsUpTo12 = false;
    QByteArray m_url, m_user, m_password;
    KeptHandle m_kept;
    CURL *m_handle = nullptr;
    const FTPCurl::Progress *m_progress = nullptr;
    const CancelToken *m_token = nullptr;
    ReplyTrail m_replies;
    bool m_checkAnnounced = false;
    bool m_dropConnection = false; // closed at the end rather than kept for the next request
    QByteArray m_listedFolder;
    QByteArray m_standsIn;
    char m_error[CURL_ERROR_SIZE];
};

FTPCurl::Result layerFailure(const char *key)
{
    return {-1, key ? layerText(key) : QString(), {}};
}

FTPCurl::Result unsafeText()
{
    return layerFailure("ftp.unsafe_command");
}

// The local file an upload reads, opened so that nothing can make it wait: a pipe, socket or
// device is refused before any open (opening a pipe waits for a writer, opening some devices acts
// on them), and the open itself does not block, so that a pipe put in the file's place after that
// check is refused as well instead of holding the transfer where no cancel reaches it. Links are
// followed, as for any file an upload sends. None, with the failure's text, when it is refused.
FILE *openUploadSource(const QByteArray &native, qint64 &size, FTPCurl::Result &failure)
{
    const auto refuse = [&]() -> FILE * {
        struct stat st {};
        const bool special = ::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        failure = layerFailure(special ? "ftp.local_special" : "ftp.local_read_failed");
        return nullptr;
    };
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return refuse();
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse();
    }
    // Reading a regular file never waits; the flag was only there to keep the open from waiting.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return refuse();
    }
    size = qint64(st.st_size);
    return file;
}

std::optional<FTPCurl::Result> Request::open(const FTPCurl::Connection &c, long overallTimeout, long connectLimit)
{
    if (!m_handle)
        return layerFailure("ftp.prepare_failed");
    if (!configure(c, overallTimeout, connectLimit))
        return unsafeText();
    return std::nullopt;
}

// A file transfer: no overall limit (it runs as long as it moves; the connect and stall limits
// stay), libcurl's largest buffers, progress and cancel.
FTPCurl::Result transfer(const FTPCurl::Connection &connection, const FTPCurl::Progress &progress,
                         const CancelToken *token, const std::function<void(Request &)> &options)
{
    Request request(connection);
    if (const auto failed = request.open(connection, 0L, FTPCurl::connectTimeout))
        return *failed;
    const long stall = stallTimeoutOverride.load() > 0 ? stallTimeoutOverride.load() : FTPCurl::stallTimeout;
    curl_easy_setopt(request.handle(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(request.handle(), CURLOPT_LOW_SPEED_TIME, stall);
    // An upload can sit whole in the socket buffers while the server no longer reads: then the
    // silence shows as a missing reply, not as a slow transfer.
    curl_easy_setopt(request.handle(), CURLOPT_SERVER_RESPONSE_TIMEOUT, stall);
    // The file's whole path goes with RETR, STOR and SIZE: no CWD before them, and nothing of the
    // transfer rests on the folder the session stands in.
    curl_easy_setopt(request.handle(), CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    options(request);
    if (progress || token)
        request.watch(&progress, token);
    FTPCurl::Result result = request.perform();
    if (isStall(result))
        result.message = layerText("ftp.stalled").arg(stall);
    return result;
}

// Where a listing's bytes go as they arrive; a taker that refuses them makes libcurl end the
// request. The bytes are taken as the server sent them, from libcurl's trace of the data
// connection: what libcurl hands its writer from a listing (always an ASCII transfer) has each CR
// turned into a line break, also the CR a name may hold, which would then list as another name.
struct ListSink {
    const FTPCurl::ListingSink *taker = nullptr;
    bool refused = false;
    QByteArray ownFolderChange; // the listing's own CWD, without its line end
    int strayFolderChanges = 0; // CWDs sent to any other folder
    bool entered = false;       // the listing's own CWD went out
    bool loggedIn = false;      // the request logged in: its connection is a new one
    // Every line the server sent since the latest command went out (the listing's start and end
    // replies, continuation lines included), as far as a reply's words may go.
    QByteArray replies;

    static int trace(CURL *, curl_infotype type, char *data, size_t size, void *user)
    {
        auto *sink = static_cast<ListSink *>(user);
        if (type == CURLINFO_HEADER_OUT)
            sink->replies.clear();
        if (type == CURLINFO_HEADER_IN && sink->replies.size() < 4096)
            sink->replies.append(data, qsizetype(std::min<size_t>(size, 4096)));
        if (type == CURLINFO_HEADER_OUT && size >= 5 && std::memcmp(data, "USER ", 5) == 0)
            sink->loggedIn = true;
        if (type == CURLINFO_HEADER_OUT && size >= 4 && std::memcmp(data, "CWD ", 4) == 0) {
            QByteArray sent(data, qsizetype(size));
            while (sent.endsWith('\n') || sent.endsWith('\r'))
                sent.chop(1);
            if (sent != sink->ownFolderChange)
                ++sink->strayFolderChanges;
            else
                sink->entered = true;
        }
        if (type == CURLINFO_DATA_IN && !sink->refused)
            sink->refused = !sink->taker->take(QByteArrayView(data, qsizetype(size)));
        return 0;
    }
    // libcurl's own form of the same bytes, which its trace has taken already.
    static size_t write(char *, size_t size, size_t count, void *user)
    {
        return static_cast<ListSink *>(user)->refused ? 0 : size * count;
    }
};

// A download's bytes, written straight to its file: a write that fails keeps the system's reason,
// which libcurl would only call a failure to write.
struct FileSink {
    int fd = -1;
    int error = 0;

    static size_t write(char *data, size_t size, size_t count, void *user)
    {
        auto *sink = static_cast<FileSink *>(user);
        const size_t n = size * count;
        for (size_t done = 0; done < n;) {
            const ssize_t written = ::write(sink->fd, data + done, n - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                sink->error = written < 0 ? errno : EIO;
                return 0;
            }
            done += size_t(written);
        }
        return n;
    }
};

// The replies to commands, told apart from the greeting and the login by libcurl's trace: what
// arrives after each command went out, until the next command goes out. The commands are matched
// in their order, as sent, to the byte (a path may end in blanks), so that a command libcurl sends
// of its own before them (a PWD after a login) is taken for one only where it comes first.
struct ReplySink {
    QList<QByteArray> commands;
    QList<QByteArray> *replies; // one for each command
    qsizetype matched = 0;      // the commands seen going out
    bool collecting = false;

    static int trace(CURL *, curl_infotype type, char *data, size_t size, void *user)
    {
        auto *sink = static_cast<ReplySink *>(user);
        QByteArray text(data, qsizetype(size));
        if (type == CURLINFO_HEADER_OUT) {
            if (text.endsWith("\r\n"))
                text.chop(2);
            sink->collecting = sink->matched < sink->commands.size() && text == sink->commands[sink->matched];
            if (sink->collecting)
                ++sink->matched;
        } else if (type == CURLINFO_HEADER_IN && sink->collecting)
            (*sink->replies)[sink->matched - 1].append(text);
        return 0;
    }
};

// The line with which a server ends, as a success, the listing of a folder it could not read:
// vsftpd's "226 Transfer done (but failed to open directory).", pure-ftpd's "226-Sorry, we were
// unable to read [.]" before its "226 0 matches total"; empty where the replies say no such thing.
QByteArray unreadFolderWords(const QByteArray &replies)
{
    for (QByteArray line : replies.split('\n')) {
        line = line.trimmed();
        if (line.size() < 4 || line[0] != '2' || (line[3] != ' ' && line[3] != '-'))
            continue;
        if (line.contains("failed to open directory") || line.contains("unable to read")) {
            line[3] = ' ';
            return line;
        }
    }
    return {};
}

long effectiveListTimeout()
{
    const long custom = listTimeoutOverride.load();
    return custom > 0 ? custom : FTPCurl::listTimeout;
}

long effectiveListStallTimeout()
{
    const long custom = listTimeoutOverride.load();
    return custom > 0 ? custom : FTPCurl::listStallTimeout;
}

// A TLS data connection refused as one that did not resume the control connection's session.
// proftpd closes such a connection right after its handshake and says why only then: an upload
// whose sending starts first breaks off before the refusal is read, with nothing but the broken
// connection to tell.
bool dataSessionRefused(const FTPCurl::Connection &connection, const FTPCurl::Result &result, bool upload)
{
    if (!connection.useTLS)
        return false;
    if (result.refusal.startsWith(QLatin1String("522")) || result.refusal.startsWith(QLatin1String("425")))
        return true;
    // An upload whose data connection lost its tail as it closed (see FTPCurl::limitsTLSTo12). A
    // stop or a stall of this side's own ends it with its own code.
    if (upload && result.refusal.startsWith(QLatin1String("426")) && result.transferBegan && !result.afterTransfer &&
        result.code != CURLE_ABORTED_BY_CALLBACK && result.code != CURLE_OPERATION_TIMEDOUT)
        return true;
    return result.refusal.isEmpty() && result.transferBegan && !result.afterTransfer &&
           (result.code == CURLE_SEND_ERROR || result.code == CURLE_RECV_ERROR);
}

void setTLSUpTo12(const FTPCurl::Connection &connection, bool limited)
{
    std::lock_guard lock(pool().mutex);
    if (limited)
        pool().tlsUpTo12.insert(accountKey(connection));
    else
        pool().tlsUpTo12.erase(accountKey(connection));
}

// Waits `ms`; false when the request was cancelled meanwhile (the token, or a progress callback
// that asks to stop: it is told that nothing has moved yet), or the program ends.
bool pauseBeforeRetry(int ms, const FTPCurl::Progress &progress, const CancelToken *token)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (stopped(token) || (progress && progress(0, 0)))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(20)));
    }
}

// The outcome of a request whose attempt `began` had begun its transfer before the request went
// again: an attempt after it that failed without a word from the server (it could not connect, nor
// have TLS) changed nothing anywhere, so what the user needs is what `began` left; one that the
// server refused before its transfer began made nothing at its own place, so what the first left
// stays where it is. `detour`: the attempts after `began` went to another place.
FTPCurl::Result keepingWhatBeganLeft(const FTPCurl::Result &began, FTPCurl::Result last, bool detour)
{
    if (last.ok() || last.transferBegan) {
        last.detoured = detour;
        return last;
    }
    if (last.refusal.isEmpty() || last.tlsFailure)
        return began;
    last.transferBegan = true;
    last.detoured = false;
    return last;
}

// A listing or transfer by `once`, which is told whether it goes again and whether to its detour's
// place (uploads: FTPCurl::Detour); again on a fresh login where the server dropped the session
// before the transfer, and once more under TLS 1.2 where a TLS data connection was refused for not
// resuming the session, or an upload's lost its tail (FTPCurl::limitsTLSTo12). What an attempt
// that began the transfer left is never hidden by the attempts after it.
FTPCurl::Result withRetries(const FTPCurl::Connection &connection, const FTPCurl::Progress &progress,
                            const CancelToken *token,
                            const std::function<FTPCurl::Result(bool again, bool detour)> &once, bool upload = false)
{
    bool again = false;
    bool detour = false;
    std::optional<FTPCurl::Result> began;
    const auto finished = [&](FTPCurl::Result result) {
        return began ? keepingWhatBeganLeft(*began, std::move(result), detour) : result;
    };
    for (const int pause : FTPCurl::retryPausesMs) {
        const bool limited = FTPCurl::limitsTLSTo12(connection);
        FTPCurl::Result result = once(again, detour);
        again = true;
        if (!limited && dataSessionRefused(connection, result, upload)) {
            setTLSUpTo12(connection, true);
            if (result.transferBegan && !began) {
                began = result;
                detour = upload;
            }
            result = once(true, detour);
            // A server that speaks TLS 1.3 alone: the limit cannot be what it needs.
            if (result.code == CURLE_SSL_CONNECT_ERROR)
                setTLSUpTo12(connection, false);
        }
        if (!result.sessionDropped || !pauseBeforeRetry(pause, progress, token))
            return finished(std::move(result));
    }
    return finished(once(true, detour));
}

} // namespace

bool FTPCurl::isCommandSafe(const QByteArray &text)
{
    for (const char c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

FTPCurl::Result FTPCurl::list(const Connection &connection, const QByteArray &enter, const QByteArray &listCommand,
                              const ListingSink &taker, const CancelToken *token, bool again)
{
    if (enter.isEmpty() || !isCommandSafe(enter) || !isCommandSafe(listCommand))
        return unsafeText();
    curl_slist *entering = curl_slist_append(nullptr, enter.constData());
    // The URL without its path, and the folder as libcurl reads the URL's path: where it names
    // another folder than `enter` (a path with an empty piece, which the URL cannot hold), the
    // listing never lets libcurl enter it.
    const qsizetype scheme = connection.url.indexOf("://");
    const qsizetype slash = scheme < 0 ? -1 : connection.url.indexOf('/', scheme + 3);
    const QByteArray serverPart = slash < 0 ? connection.url + '/' : connection.url.left(slash + 1);
    QByteArray libcurlFolder = slash < 0 ? QByteArray() : QByteArray::fromPercentEncoding(connection.url.mid(slash + 1));
    if (!libcurlFolder.endsWith('/'))
        libcurlFolder.clear();
    else if (QByteArray cwd = libcurlFolder.size() > 1 ? libcurlFolder.chopped(1) : libcurlFolder;
             "CWD " + cwd != enter)
        libcurlFolder.clear();
    const Result result = withRetries(connection, {}, token, [&](bool, bool) {
        Result result;
        // A second go on a fresh login only where libcurl went to another folder after the CWD.
        for (const bool fresh : {false, true}) {
            if (taker.restart)
                taker.restart();
            Request request(connection);
            // Where libcurl will send no CWD for a request naming no path, the listing names none
            // and ours is the one CWD. Elsewhere the URL names the folder, and libcurl enters it
            // itself, unless it believes it stands there already: then ours does.
            const KeptHandle::CurlPath remembered = request.curlPath();
            // Still where this listing's request before left it: no CWD at all, unless the
            // connection is made anew, which the listing then goes again for.
            const bool stays = again && !fresh && remembered == KeptHandle::CurlPath::empty && request.standsIn() == enter;
            const bool namesNone = fresh || remembered == KeptHandle::CurlPath::empty || libcurlFolder.isEmpty();
            const bool entersItself = !namesNone && remembered != KeptHandle::CurlPath::unknown &&
                                      !(remembered == KeptHandle::CurlPath::folder && request.curlFolder() == libcurlFolder);
            Connection asked = connection;
            if (namesNone)
                asked.url = serverPart;
            // No overall limit: a folder of any size comes as long as the server sends it.
            if (const auto failed = request.open(asked, 0L, connectTimeout))
                return *failed;
            CURL *h = request.handle();
            const long stall = effectiveListStallTimeout();
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall);
            curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall);
            ListSink sink;
            sink.taker = &taker;
            sink.ownFolderChange = enter;
            // The folder is entered by one CWD with its whole path and listed by a command
            // without a path: an argument to LIST is a pattern to some servers (a folder named
            // "[a]" lists "a"), and its options would run into the path. The CWD goes on every
            // listing, also where the kept connection last stood in that folder: a server's
            // session may hold on to the folder it entered (vsftpd), which a folder made anew
            // under the same name is not. Should libcurl send a CWD elsewhere all the same, the
            // trace tells, and the listing goes again on a fresh login.
            if (entersItself) {
                request.namesFolder(libcurlFolder);
                curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
            } else {
                if (!stays)
                    curl_easy_setopt(h, CURLOPT_QUOTE, entering);
                if (namesNone)
                    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
                else {
                    request.namesFolder(libcurlFolder);
                    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_SINGLECWD));
                }
            }
            curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 0L);
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ListSink::write);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
            curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
            curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &ListSink::trace);
            curl_easy_setopt(h, CURLOPT_DEBUGDATA, &sink);
            if (fresh)
                curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
            if (!listCommand.isEmpty())
                curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, listCommand.constData());
            if (token)
                request.watch(nullptr, token);
            result = request.perform();
            if (sink.refused)
                result = {int(CURLE_WRITE_ERROR), {}, {}};
            else if (isStall(result))
                result.message = layerText("ftp.listing_stalled").arg(stall);
            // A folder the server may not open (a drop box) is answered with no lines and a
            // success whose words say so: that is no empty folder.
            if (const QByteArray words = unreadFolderWords(sink.replies); result.ok() && !words.isEmpty()) {
                result = {int(CURLE_REMOTE_ACCESS_DENIED), QString::fromUtf8(words), {}};
                result.unlistable = true;
            }
            // A listing that entered no folder stands in another one: the login folder of a
            // connection made anew, or where libcurl believed itself to be already.
            const bool entered = sink.entered || (stays && !sink.loggedIn);
            if (result.ok() && namesNone && sink.strayFolderChanges == 0 && entered)
                request.noteStandsIn(enter);
            if (sink.strayFolderChanges == 0 && (entered || !result.ok()))
                break;
            result = layerFailure("ftp.list_failed");
        }
        return result;
    });
    curl_slist_free_all(entering);
    return result;
}

FTPCurl::Result FTPCurl::download(const Connection &connection, const QString &localPath, const Progress &progress,
                                  const CancelToken *token, bool askSize)
{
    const QByteArray native = Paths::toNative(localPath);
    FileSink sink{::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (sink.fd < 0)
        return layerFailure("ftp.local_create_failed");
    Result result = withRetries(connection, progress, token, [&](bool again, bool) {
        // A request that goes again writes the file from its start.
        if (again && (::ftruncate(sink.fd, 0) != 0 || ::lseek(sink.fd, 0, SEEK_SET) != 0) && sink.error == 0)
            sink.error = errno;
        return transfer(connection, progress, token, [&sink, askSize](Request &request) {
            curl_easy_setopt(request.handle(), CURLOPT_BUFFERSIZE, long(CURL_MAX_READ_SIZE));
            curl_easy_setopt(request.handle(), CURLOPT_WRITEFUNCTION, &FileSink::write);
            curl_easy_setopt(request.handle(), CURLOPT_WRITEDATA, &sink);
            if (!askSize)
                request.checkAnnouncedSize();
        });
    });
    if (::close(sink.fd) != 0 && sink.error == 0)
        sink.error = errno;
    // The local file's own failure (a full disk) is what went wrong, whatever libcurl or the
    // server said as the transfer was broken off.
    if (sink.error != 0 && (result.ok() || result.code == CURLE_WRITE_ERROR))
        result = {int(CURLE_WRITE_ERROR), FileSystemError::reasonText(sink.error), {}};
    if (!result.ok())
        ::unlink(native.constData());
    return result;
}

FTPCurl::Result FTPCurl::upload(const Connection &connection, const QString &localPath, const Progress &progress,
                                const CancelToken *token, const QList<QByteArray> &then, const Detour &detour)
{
    for (const QByteArray &command : then + detour.then + detour.clear)
        if (!isCommandSafe(command))
            return unsafeText();
    Result result;
    qint64 size = 0;
    FILE *file = openUploadSource(Paths::toNative(localPath), size, result);
    if (!file)
        return result;
    const auto commandList = [](const QList<QByteArray> &commands) {
        curl_slist *list = nullptr;
        for (const QByteArray &command : commands)
            list = curl_slist_append(list, command.constData());
        return list;
    };
    curl_slist *afterwards = commandList(then);
    curl_slist *afterDetour = commandList(detour.then);
    QList<QByteArray> clearing;
    for (const QByteArray &command : detour.clear)
        clearing << '*' + command; // libcurl goes on when a command so marked is refused
    curl_slist *clearFirst = commandList(clearing);
    Connection elsewhere = connection;
    elsewhere.url = detour.url;
    const bool mayDetour = !detour.url.isEmpty();
    result = withRetries(connection, progress, token, [&](bool again, bool detoured) {
        // A request that goes again sends the file from its start.
        if (again)
            std::rewind(file);
        const bool away = detoured && mayDetour;
        curl_slist *before = detoured && !mayDetour ? clearFirst : nullptr;
        return transfer(away ? elsewhere : connection, progress, token,
                        [file, size, afterwards = away ? afterDetour : afterwards, before](Request &request) {
            CURL *h = request.handle();
            if (before)
                curl_easy_setopt(h, CURLOPT_QUOTE, before);
            curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, long(CURL_MAX_READ_SIZE));
            curl_easy_setopt(h, CURLOPT_READDATA, file);
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
            // libcurl sends these only once the server confirmed the upload.
            if (afterwards)
                curl_easy_setopt(h, CURLOPT_POSTQUOTE, afterwards);
        });
    }, true);
    if (!mayDetour)
        result.detoured = false;
    // libcurl ends an upload whose file ends before the size it was given ("Uploaded unaligned
    // file size"): the file was cut short meanwhile, to be written anew.
    if (struct stat now {}; result.code == CURLE_PARTIAL_FILE && ::fstat(::fileno(file), &now) == 0 && now.st_size < size)
        result.message = layerText("ftp.source_shortened");
    curl_slist_free_all(afterwards);
    curl_slist_free_all(afterDetour);
    curl_slist_free_all(clearFirst);
    std::fclose(file);
    return result;
}

namespace {

// The replies to the commands, each sent whatever the server answered the one before; a success
// where the last one was answered.
FTPCurl::Result repliesTo(const FTPCurl::Connection &connection, const QList<QByteArray> &commands,
                          QList<QByteArray> &replies, long overallLimit, long connectLimit, bool keepConnection)
{
    replies = QList<QByteArray>(commands.size());
    if (commands.isEmpty() || commands.contains(QByteArray()))
        return layerFailure(nullptr);
    if (!std::all_of(commands.cbegin(), commands.cend(), FTPCurl::isCommandSafe))
        return unsafeText();
    Request request(connection);
    if (const auto failed = request.open(connection, overallLimit, connectLimit))
        return *failed;
    CURL *h = request.handle();
    // "*": libcurl goes on after a refusal instead of ending the request, and so keeps the
    // logged-in connection for the next one.
    curl_slist *list = nullptr;
    for (const QByteArray &command : commands)
        list = curl_slist_append(list, ('*' + command).constData());
    ReplySink sink{commands, &replies};
    curl_easy_setopt(h, CURLOPT_QUOTE, list);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &ReplySink::trace);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &sink);
    if (!keepConnection)
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    FTPCurl::Result result = request.perform();
    curl_slist_free_all(list);
    // A server that refuses a command still answers it: the answers are the result.
    if (!replies.last().isEmpty())
        return {};
    return result;
}

} // namespace

FTPCurl::Result FTPCurl::quoteReply(const Connection &connection, const QByteArray &command, QByteArray &reply,
                                    long overallLimit, long connectLimit, bool keepConnection)
{
    QList<QByteArray> replies;
    const Result result = repliesTo(connection, {command}, replies, overallLimit, connectLimit, keepConnection);
    reply = replies.value(0);
    return result;
}

FTPCurl::Result FTPCurl::quoteReplies(const Connection &connection, const QList<QByteArray> &commands,
                                      QList<QByteArray> &replies)
{
    return repliesTo(connection, commands, replies, requestTimeout, connectTimeout, false);
}

FTPCurl::Result FTPCurl::loginReply(const Connection &connection, QByteArray &reply, const CancelToken *token)
{
    reply.clear();
    Request request(connection);
    if (const auto failed = request.open(connection, effectiveListTimeout(), connectTimeout))
        return *failed;
    CURL *h = request.handle();
    // Only a new connection logs in, and libcurl asks PWD only then.
    QList<QByteArray> replies(1);
    ReplySink sink{{QByteArrayLiteral("PWD")}, &replies};
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &ReplySink::trace);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &sink);
    if (token)
        request.watch(nullptr, token);
    const Result result = request.perform();
    reply = replies.first();
    return result;
}

FTPCurl::Result FTPCurl::commands(const Connection &connection, const QByteArray &command1, const QByteArray &command2)
{
    if (command1.isEmpty())
        return layerFailure(nullptr);
    if (!isCommandSafe(command1) || !isCommandSafe(command2))
        return unsafeText();
    Request request(connection);
    if (const auto failed = request.open(connection, requestTimeout, connectTimeout))
        return *failed;
    CURL *h = request.handle();
    curl_slist *list = curl_slist_append(nullptr, command1.constData());
    if (!command2.isEmpty())
        list = curl_slist_append(list, command2.constData());
    curl_easy_setopt(h, CURLOPT_QUOTE, list);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    Result result = request.perform();
    curl_slist_free_all(list);
    return result;
}

void FTPCurl::setCertificateAuthorityFile(const QString &path)
{
    std::lock_guard lock(pool().mutex);
    pool().caFile = Paths::toNative(path);
}

void FTPCurl::setListTimeoutForTesting(long seconds)
{
    listTimeoutOverride = seconds;
}

void FTPCurl::setStallTimeoutForTesting(long seconds)
{
    stallTimeoutOverride = seconds;
}

bool FTPCurl::limitsTLSTo12(const Connection &connection)
{
    std::lock_guard lock(pool().mutex);
    return pool().tlsUpTo12.count(accountKey(connection)) > 0;
}

bool FTPCurl::refusesListOptions(const Connection &connection)
{
    std::lock_guard lock(pool().mutex);
    return pool().refusesListOptions.count(accountKey(connection)) > 0;
}

void FTPCurl::noteListOptionsRefused(const Connection &connection)
{
    std::lock_guard lock(pool().mutex);
    pool().refusesListOptions.insert(accountKey(connection));
}

bool FTPCurl::honoursListOptions(const Connection &connection)
{
    std::lock_guard lock(pool().mutex);
    return pool().honoursListOptions.count(accountKey(connection)) > 0;
}

void FTPCurl::noteListOptionsHonoured(const Connection &connection)
{
    std::lock_guard lock(pool().mutex);
    pool().honoursListOptions.insert(accountKey(connection));
}

FTPCurl::Mlsd FTPCurl::mlsd(const Connection &connection)
{
    std::lock_guard lock(pool().mutex);
    return pool().lacksMlsd.count(accountKey(connection)) > 0 ? Mlsd::absent : Mlsd::unknown;
}

void FTPCurl::noteMlsdAbsent(const Connection &connection)
{
    std::lock_guard lock(pool().mutex);
    pool().lacksMlsd.insert(accountKey(connection));
}

FTPCurl::MlsdLinks FTPCurl::mlsdLinks(const Connection &connection)
{
    std::lock_guard lock(pool().mutex);
    const auto known = pool().mlsdLinks.find(accountKey(connection));
    return known == pool().mlsdLinks.end() ? MlsdLinks::unknown : known->second;
}

void FTPCurl::noteMlsdLinks(const Connection &connection, MlsdLinks links)
{
    std::lock_guard lock(pool().mutex);
    pool().mlsdLinks[accountKey(connection)] = links;
}

std::optional<QString> FTPCurl::storedEnds(const Connection &connection, const QString &ends)
{
    std::lock_guard lock(pool().mutex);
    const auto known = pool().storedEnds.find({accountKey(connection), ends});
    return known == pool().storedEnds.end() ? std::nullopt : std::optional<QString>(known->second);
}

void FTPCurl::noteStoredEnds(const Connection &connection, const QString &ends, const QString &stored)
{
    std::lock_guard lock(pool().mutex);
    pool().storedEnds[{accountKey(connection), ends}] = stored;
}

namespace {
// Every kept handle, out of the pool, and what was learned of the servers forgotten.
std::map<QByteArray, std::vector<KeptHandle>> takeKeptHandles()
{
    std::map<QByteArray, std::vector<KeptHandle>> handles;
    std::lock_guard lock(pool().mutex);
    handles.swap(pool().idle);
    pool().refusesListOptions.clear();
    pool().lacksMlsd.clear();
    pool().honoursListOptions.clear();
    pool().tlsUpTo12.clear();
    pool().mlsdLinks.clear();
    pool().storedEnds.clear();
    return handles;
}
} // namespace

void FTPCurl::closeIdleConnections()
{
    for (auto &[key, list] : takeKeptHandles())
        for (const KeptHandle &kept : list)
            cleanup(kept);
}

bool FTPCurl::quitConnections(std::chrono::milliseconds limit)
{
    // libcurl sends QUIT as it closes a kept connection and waits for the answer as long as a
    // reply may take (minutes): each connection closes on a thread of its own, so that one server
    // that does not answer holds up neither the others nor the end of the program.
    struct Closing {
        std::mutex mutex;
        std::condition_variable done;
        int left = 0;
    };
    const auto closing = std::make_shared<Closing>();
    for (auto &[key, list] : takeKeptHandles())
        for (const KeptHandle &kept : list) {
            std::lock_guard lock(closing->mutex);
            try {
                std::thread([kept, closing] {
                    cleanup(kept);
                    std::lock_guard lock(closing->mutex);
                    --closing->left;
                    closing->done.notify_all();
                }).detach();
                ++closing->left;
            } catch (const std::system_error &) {
                // No thread to spare: the connection goes with the process, unsaid.
            }
        }
    std::unique_lock lock(closing->mutex);
    return closing->done.wait_for(lock, limit, [&] { return closing->left == 0; });
}
