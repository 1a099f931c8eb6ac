// A stored pair of pane folders: each side a bookmark string (a local folder path, or an FTP
// folder on a saved profile).
#pragma once

#include <QHashFunctions>
#include <QString>

struct PanePair {
    QString left;
    QString right;

    QString identity() const { return left + QLatin1Char('\n') + right; }
    bool operator==(const PanePair &) const = default;
};

inline size_t qHash(const PanePair &p, size_t seed = 0) { return qHashMulti(seed, p.left, p.right); }
