// A live query for the items below a folder whose name, or whose text, contains a term: the
// search index the file search asks. It gathers in the background and reports on the main
// thread, the whole list so far at most every batching interval, then the final list once.
#pragma once

#include "Services/Search/FoundItem.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

class MetadataQuery : public QObject {
    Q_OBJECT
public:
    enum class Attribute { fileName, textContent };

    struct Request {
        QString root; // standardized; the root itself is never a hit
        QString term; // matched as a literal substring, letter case ignored
        Attribute attribute = Attribute::fileName;
        bool includeHidden = false;
        int limit = 2000; // the most items gathered
    };

    static constexpr std::chrono::milliseconds batchingInterval{200};

    using QObject::QObject;

    // Starts gathering; false when the query cannot run at all (it then never reports).
    virtual bool start() = 0;
    // Ends the query at once: nothing is reported after it returns.
    virtual void stop() = 0;

signals:
    void updated(const QList<FoundItem> &items);
    void finished(const QList<FoundItem> &items);
};

using MetadataQueryFactory = std::function<std::unique_ptr<MetadataQuery>(const MetadataQuery::Request &)>;
