// What a pane on a server refuses: the local-only commands, and moves to or from it.
#include "Features/Ftp/Ftp.h"

#include "State/AppState.h"

bool Ftp::blockIfFTP(PaneSide side)
{
    if (!state().location(side).isFTP())
        return false;
    state().reportError(state().localized(QStringLiteral("ftp.readonly")));
    return true;
}

bool Ftp::ftpBlocksMove(PaneSide from) const
{
    if (state().location(from).isFTP())
        return true;
    const PaneSide to = other(from);
    return state().isPlainFilerPane(to) && state().location(to).isFTP();
}
