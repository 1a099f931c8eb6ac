// The confirmation before an application is launched, and the launch itself.
#include "Features/Navigation/Navigation.h"

#include "Features/Archives/Archives.h"
#include "Features/FileOperations/FileOperations.h"
#include "Features/Ftp/Ftp.h"
#include "Models/DosDialogChoices.h"
#include "Models/PathDisplay.h"
#include "Models/Paths.h"
#include "Platform/DesktopApplications.h"
#include "Platform/JobRuntime.h"
#include "State/AppState.h"

#include <QPointer>
#include <QTimer>

// True while another question, a transfer, a pending quit or an unread error is there.
// beginAppLaunchConfirm then drops the request; it isn't queued for later.
bool Navigation::launchBusy() const
{
    const AppState &s = state();
    const FileOperations &ops = s.fileOperations();
    return openWithBusy() || ops.pendingDelete->has_value() || s.pendingQuit || s.isTransferring() ||
           s.errorMessage->has_value() || s.hasActiveDosDialog();
}

void Navigation::beginAppLaunchConfirm(const QString &url, const QString &name)
{
    if (launchBusy())
        return;
    const QString trimmed = name.trimmed();
    // A name of nothing but spaces falls back to the last component of the path, so the question
    // still has something to show.
    pendingAppLaunch = PendingAppLaunch{Paths::standardized(url), trimmed.isEmpty() ? Paths::lastComponent(url) : trimmed,
                                        PendingAppLaunch::Stage::confirm};
    // The highlight starts on the first choice, whatever an earlier dialog left selected.
    state().dosDialogActionIndex = 0;
}

// Moves the launch from the confirm stage to the starting stage, so a second confirmation of the
// same question finds the wrong stage and does nothing. The launch then runs as a job raced
// against m_launchDeadline.
void Navigation::confirmAppLaunch()
{
    // A copy, since the stored value is replaced below while its url and name are still needed.
    const auto launch = pendingAppLaunch.get();
    if (!launch || launch->stage != PendingAppLaunch::Stage::confirm)
        return;
    pendingAppLaunch = PendingAppLaunch{launch->url, launch->name, PendingAppLaunch::Stage::starting};
    const QString target = launch->url;
    // Both later callbacks ask this first, because the pending launch can be cleared or replaced
    // between turns of the event loop. Comparing the url keeps a late answer from closing the
    // dialog of another launch.
    const auto stillStarting = [this, target] {
        const auto &pending = pendingAppLaunch.get();
        return pending && pending->stage == PendingAppLaunch::Stage::starting && pending->url == target;
    };
    // The request goes out on a later turn, once the dialog shows that the launch is starting.
    QTimer::singleShot(0, this, [this, target, stillStarting] {
        if (!stillStarting())
            return;
        // Held in a local that the job captures by value, so the work reads no member of this
        // object while it runs.
        const ApplicationLaunch launchIt = m_launch ? m_launch : ApplicationLaunch(&DesktopApplications::launch);
        using Outcome = std::optional<std::optional<QString>>; // none: no answer in time
        Jobs::race<Outcome>(
            this, JobLane::mayHang, m_launchDeadline, [launchIt, target](const CancelToken &) { return Outcome(launchIt(target)); },
            [] { return Outcome(); },
            [this, stillStarting](const Outcome &outcome) {
                // A launch that never answers must not leave the dialog swallowing every key.
                if (!stillStarting())
                    return;
                pendingAppLaunch = std::nullopt;
                // An empty outer value means the deadline passed; a string inside is the launch's
                // own error. A filled outer value with nothing inside is a launch without an
                // error, which needs no message.
                if (!outcome)
                    state().reportError(state().localized(QStringLiteral("launch.no_answer")));
                else if (*outcome)
                    state().reportError(**outcome);
            });
    });
}

// Works in the confirm stage only. Once the launch is starting, the job's outcome is what clears
// it.
void Navigation::cancelAppLaunch()
{
    if (pendingAppLaunch->has_value() && pendingAppLaunch.get()->stage == PendingAppLaunch::Stage::confirm)
        pendingAppLaunch = std::nullopt;
}

std::optional<DosDialog> Navigation::appLaunchQuestion() const
{
    const auto &launch = pendingAppLaunch.get();
    if (!launch)
        return std::nullopt;
    if (launch->stage == PendingAppLaunch::Stage::confirm)
        return DosDialog{QStringLiteral("LAUNCH"),
                         state().localized(QStringLiteral("launch.ask")) + QLatin1Char('\n') + VisibleText::line(launch->name),
                         DosDialogChoices::okCancel(), state().localized(QStringLiteral("hint.select"))};
    // An empty choice list: there is nothing to answer in this stage, and the dialog goes when the
    // outcome clears the pending launch.
    return DosDialog{QStringLiteral("LAUNCH"),
                     state().localized(QStringLiteral("launch.starting")) + QLatin1Char('\n') + VisibleText::line(launch->name), {},
                     state().localized(QStringLiteral("launch.wait"))};
}
