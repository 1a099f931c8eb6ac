// What one copy or move batch has put at its targets, by path, and which of the user's items
// each came from: an item there, and everything below it, is the batch's own. A later item of
// the same batch (two names a stick folds into one, equal names from two folders) never
// replaces it, whatever was answered: it stays out, a move keeps its source, and the end of
// the batch names both items. Only a folder merges into a folder the batch put there, around
// what is inside, after a question that names both. Items of a batch run one at a time; the
// lock lets the main thread look while an item waits for its answer.
#pragma once

#include <QHash>
#include <QString>
#include <mutex>

class WrittenByBatch {
public:
    // The batch put the user's item `source` at `path` (an item's target, or an item a merge put
    // into a folder that was there).
    void add(const QString &path, const QString &source);
    // The user's item that the batch put at `path`, or at a folder holding it, as the path it
    // came from; empty when the batch put nothing there.
    QString sourceOf(const QString &path) const;

    // The line that says the item `shown` stayed out for the batch's item at `there`, which
    // came from `from`.
    static QString leftOutLine(const QString &shown, const QString &there, const QString &from);

private:
    mutable std::mutex m_lock; // guards m_sources
    QHash<QString, QString> m_sources; // by the path the batch put it at
};
