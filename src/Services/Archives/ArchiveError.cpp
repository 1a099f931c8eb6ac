/*
 * Builds the errors that archive listing and extraction throw, each pairing a kind for callers to
 * branch on with an English message; whole archive paths are cut to their last component, and two
 * of the errors also carry raw values in fields.
 */
#include "Services/Archives/ArchiveService.h"

#include "Models/PathDisplay.h"
#include "Models/Paths.h"

ArchiveError ArchiveError::notFound(const QString &archive)
{
    return {Kind::notFound, QStringLiteral("Archive not found: ") + Paths::lastComponent(archive)};
}

ArchiveError ArchiveError::unsupported(const QString &archive)
{
    return {Kind::unsupported, QStringLiteral("Unsupported archive: ") + Paths::lastComponent(archive)};
}

ArchiveError ArchiveError::listFailed(const QString &message)
{
    return {Kind::listFailed, QStringLiteral("Cannot list archive: ") + message};
}

ArchiveError ArchiveError::extractFailed(const QString &item, const QString &message)
{
    return {Kind::extractFailed, QStringLiteral("Cannot read ") + item + QStringLiteral(": ") + message};
}

ArchiveError ArchiveError::toolMissing(const QString &tool)
{
    // One arg() call fills both %1 markers, so the tool's name must also be its apt package name.
    return {Kind::toolMissing, QStringLiteral("Required tool not found: %1\n(install it with: apt install %1)").arg(tool)};
}

ArchiveError ArchiveError::alreadyExists(const QString &name)
{
    return {Kind::alreadyExists, QStringLiteral("Already exists: ") + name};
}

ArchiveError ArchiveError::unsafePath(const QString &member)
{
    ArchiveError error(Kind::unsafePath, QStringLiteral("Unsafe path in archive: ") + VisibleText::line(member));
    // A refused name may hold line breaks, so only the message takes the VisibleText form; m_item
    // keeps the member's exact path.
    error.m_item = member;
    return error;
}

// Extraction also throws this when pipes and devices are the only members.
ArchiveError ArchiveError::emptyArchive() { return {Kind::emptyArchive, QStringLiteral("Archive is empty")}; }
ArchiveError ArchiveError::nothingNew() { return {Kind::nothingNew, QStringLiteral("Nothing new to extract")}; }

ArchiveError ArchiveError::notEnoughSpace(qint64 needed, qint64 available)
{
    // The two-argument arg() fills both markers in one pass.
    ArchiveError error(Kind::notEnoughSpace, QStringLiteral("Not enough free space: %1 needed, %2 free")
                                                 .arg(TextSizeLimits::formatBytes(needed), TextSizeLimits::formatBytes(available)));
    error.m_needed = needed;
    error.m_available = available;
    return error;
}
