// What keeps the prompts of rename, create, wildcard tagging and attributes from opening.
#include "Features/FileOperations/FileOperations.h"

#include "Features/Archives/Archives.h"
#include "Features/Ftp/Ftp.h"
#include "Features/Navigation/Navigation.h"
#include "State/AppState.h"

bool FileOperations::promptOrDialogIsOpen() const
{
    const AppState &s = state();
    const Navigation &nav = s.navigation();
    return createItemKind->has_value() || isRenamePromptOpen || isWildcardPromptOpen || s.archives().isZipNamePromptOpen ||
           copyMovePathKind->has_value() || s.ftp().isFtpConnectPromptOpen || pendingCopyMove->has_value() ||
           nav.isJumpDialogOpen || nav.isPairDialogOpen || nav.isVolumePickerOpen;
}
