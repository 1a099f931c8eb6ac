// The free space of a server in the status line, asked only while Shift is held, once per server
// and press: the keyring and the server answer on the job runtime, the newest request wins.
#include "Features/Ftp/Ftp.h"

#include "Platform/FTPCredentialStore.h"
#include "Services/Ftp/FTPClient.h"
#include "State/AppState.h"

namespace {

// One figure per server, whatever folder the pane shows.
QString serverKey(const FTPDirectoryLocation &site)
{
    return site.profileID.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|') + site.host + QLatin1Char('|') +
           QString::number(site.port);
}

// The server of the focused file pane while Shift is held.
std::optional<FTPDirectoryLocation> shiftedServer(const AppState &s)
{
    if (!s.isShiftKeyDown)
        return std::nullopt;
    const auto side = s.focusedFilerSide();
    if (!side || !s.location(*side).isFTP())
        return std::nullopt;
    return s.location(*side).ftpLocation;
}

} // namespace

void Ftp::refreshFTPFreeSpaceForShift()
{
    const auto site = shiftedServer(state());
    if (!site)
        return;
    const QString key = serverKey(*site);
    if (key == ftpFreeSpaceFetchKey)
        return;
    // Taken before the password is known: a server without one is told once per press, not at
    // every repaint of the status line.
    ftpFreeSpaceFetchKey = key;
    const quint64 token = ++m_ftpFreeSpaceToken;
    const QString label = site->user.isEmpty() ? site->host : site->user + QLatin1Char('@') + site->host;
    struct Answer {
        bool noPassword = false;
        std::optional<qint64> bytes;
    };
    const FTPCredentialStore store = credentialStore();
    Jobs::run<Answer>(
        this, JobLane::mayHang,
        [store, server = *site](const CancelToken &) {
            Answer answer;
            const std::optional<QString> password =
                store.loadPassword(FTPCredentialStore::account(server.host, server.port, server.user));
            answer.noPassword = !password;
            if (password)
                answer.bytes = FTPClient::availableBytes(server, *password);
            return answer;
        },
        [this, token, key, label](JobResult<Answer> result) {
            if (result.ok() && result.value().noPassword) {
                state().reportError(state().localized(QStringLiteral("ftp.no_password_free_space")));
                return;
            }
            if (token != m_ftpFreeSpaceToken)
                return;
            const std::optional<qint64> bytes = result.ok() ? result.value().bytes : std::nullopt;
            ftpFreeSpaceKey = key;
            ftpFreeSpaceText = bytes ? label + (label.isEmpty() ? QString() : QStringLiteral(" ")) +
                                           FileEntry::formatSizePublic(*bytes)
                                     : QString();
            ftpFreeSpaceRevision = ftpFreeSpaceRevision + 1;
        });
}

std::optional<QString> Ftp::currentFTPFreeSpaceText()
{
    const auto site = shiftedServer(state());
    if (!site)
        return std::nullopt;
    if (serverKey(*site) == ftpFreeSpaceKey && !ftpFreeSpaceText.isEmpty())
        return ftpFreeSpaceText;
    refreshFTPFreeSpaceForShift();
    return std::nullopt;
}

bool Ftp::ftpFreeSpaceWithoutFigure() const
{
    const auto site = shiftedServer(state());
    return site && serverKey(*site) == ftpFreeSpaceKey && ftpFreeSpaceText.isEmpty();
}

void Ftp::forgetFreeSpaceFetch()
{
    ftpFreeSpaceFetchKey.clear();
}
