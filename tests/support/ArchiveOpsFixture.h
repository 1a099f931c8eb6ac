// Copy, move and delete with archives: the copy fixture's two panes, archives made by zip and tar
// in the test, a private Trash, and helpers that show an archive folder in a pane, tag members
// and read an archive back with the outside tools.
#pragma once

#include "ArchiveFixtures.h"
#include "CopyMoveFixture.h"
#include "ScopedEnv.h"
#include "ZipFixture.h"

#include "Features/Archives/Archives.h"
#include "Services/Archives/ArchiveStreams.h"

class ArchiveOpsFixture : public CopyMoveFixture {
protected:
    void SetUp() override
    {
        CopyMoveFixture::SetUp();
        ArchiveStreams::clearIndexCache();
    }

    // A ZIP at `archive` (relative to the test folder) of the items of the folder `from`.
    void makeZip(const QString &archive, const QStringList &items, const QString &from = QStringLiteral("pack"))
    {
        const auto run = ZipFixture::runTool("zip", QStringList{"-qry", dir(archive)} + items, dir(from));
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    }
    void showArchive(PaneSide side, const QString &archive, const QString &inner = QString())
    {
        state->navigate(FilerLocation::zip(dir(archive), inner), side);
        ASSERT_TRUE(state->location(side).isZip());
    }
    QString memberKey(const QString &archive, const QString &entryPath) const
    {
        return "zip:" + dir(archive) + "!" + entryPath;
    }
    void tagMembers(const QString &archive, const QStringList &entryPaths, PaneSide side = PaneSide::left)
    {
        QSet<QString> keys;
        for (const QString &path : entryPaths)
            keys << memberKey(archive, path);
        state->setTags(keys, side);
    }
    // The member paths as unzip lists them, sorted.
    QStringList zipListing(const QString &archive) const
    {
        const auto run = ZipFixture::runTool("unzip", {"-Z1", dir(archive)});
        QStringList names = QString::fromUtf8(run.output).split('\n', Qt::SkipEmptyParts);
        names.sort();
        return names;
    }
    QByteArray zipMember(const QString &archive, const QString &entryPath) const
    {
        return ZipFixture::runTool("unzip", {"-p", dir(archive), entryPath}).output;
    }
    bool zipIsSound(const QString &archive) const { return ZipFixture::runTool("unzip", {"-tq", dir(archive)}).exitCode == 0; }
    Archives &archives() { return state->archives(); }

    ScopedTrashHome trash;
};
