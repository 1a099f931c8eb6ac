// The confirmation before an application is launched, and the launch itself.
#include "Features/Navigation/Navigation.h"

#include "Models/AppState.h"
#include "Models/DosDialogChoices.h"
#include "Services/PathDisplay.h"

void Navigation::beginAppLaunchConfirm(const QString &, const QString &) {}
void Navigation::confirmAppLaunch() {}
void Navigation::cancelAppLaunch() {}

std::optional<DosDialog> Navigation::appLaunchQuestion() const
{
    const auto &launch = pendingAppLaunch.get();
    if (!launch)
        return std::nullopt;
    if (launch->stage == PendingAppLaunch::Stage::confirm)
        return DosDialog{QStringLiteral("LAUNCH"),
                         state().localized(QStringLiteral("launch.ask")) + QLatin1Char('\n') + VisibleText::line(launch->name),
                         DosDialogChoices::okCancel(), state().localized(QStringLiteral("hint.select"))};
    return DosDialog{QStringLiteral("LAUNCH"),
                     state().localized(QStringLiteral("launch.starting")) + QLatin1Char('\n') + VisibleText::line(launch->name), {},
                     state().localized(QStringLiteral("launch.wait"))};
}
