// A key bench on a small tree with the file search at hand: searches run without the typing
// pause, and whatever the search hands to the viewer, editor, open-with, copy and archives is
// recorded instead of done, one line per call ("viewer <path>").
#pragma once

#include "Features/FileSearch/FileSearch.h"
#include "KeyBench.h"

#include <QStringList>
#include <chrono>

class SearchBench : public KeyBench {
public:
    explicit SearchBench(const QString &startupDirectory)
        : KeyBench(startupDirectory)
    {
        FileSearch &fs = search();
        fs.searchDelay = std::chrono::milliseconds(0);
        QStringList *log = &handedOver;
        fs.handOff.openViewer = [log](const QString &url) { *log << "viewer " + url; };
        fs.handOff.presentIconPreview = [log](const QString &url) { *log << "icon " + url; };
        fs.handOff.openEditor = [log](const QString &url) { *log << "editor " + url; };
        fs.handOff.beginOpenWith = [log](const QString &url, const QString &name) { *log << "openWith " + url + " " + name; };
        fs.handOff.beginAppLaunchConfirm = [log](const QString &url, const QString &) { *log << "launch " + url; };
        fs.handOff.presentCopyMoveConfirm = [log](CopyMoveKind kind, const QStringList &sources, const QString &to) {
            *log << QStringLiteral("%1 %2 -> %3").arg(kind == CopyMoveKind::copy ? "copy" : "move", sources.join(','), to);
        };
        fs.handOff.beginCopyIntoArchive = [log](CopyMoveKind kind, const QStringList &sources, const FilerLocation &zip) {
            *log << QStringLiteral("%1 %2 -> zip %3").arg(kind == CopyMoveKind::copy ? "copy" : "move", sources.join(','), zip.url);
        };
    }

    FileSearch &search() const { return state->fileSearch(); }

    // Types the term into the search pane (the mode must be on) and waits for the search to end.
    bool find(const QString &term)
    {
        search().setFileSearchQuery(term);
        return waitUntil([this] { return search().folderSearch().didCompleteSearch.get(); });
    }
    QStringList titles() const
    {
        QStringList out;
        for (const FolderSearchHit &hit : search().folderSearch().results.get())
            out << hit.listTitle(false);
        return out;
    }
    QString cursorTitle() const
    {
        const auto hit = search().currentSearchHit();
        return hit ? hit->listTitle(false) : QStringLiteral("<none>");
    }
    QStringList takeHandedOver() { return std::exchange(handedOver, {}); }

    QStringList handedOver;
};
