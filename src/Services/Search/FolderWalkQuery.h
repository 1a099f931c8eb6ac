// The metadata query of this platform: no index, but a walk of the folder by several threads
// of the job runtime at once (see FolderWalk), whose hits come back to the main thread in
// batches through the runtime.
#pragma once

#include "Platform/JobRuntime.h"
#include "Services/Search/MetadataQuery.h"

#include <QElapsedTimer>
#include <memory>

class FolderWalk;

class FolderWalkQuery : public MetadataQuery {
    Q_OBJECT
public:
    explicit FolderWalkQuery(Request request, QObject *parent = nullptr);
    ~FolderWalkQuery() override;

    bool start() override;
    void stop() override;

    // The number of threads a walk runs on.
    static int workerCount();

    static MetadataQueryFactory factory();

private:
    void absorb(QList<FoundItem> &&batch);
    void workerEnded(QList<FoundItem> &&rest);

    Request m_request;
    std::shared_ptr<FolderWalk> m_walk;
    CancelToken m_token;
    QList<FoundItem> m_hits;
    int m_running = 0;
    bool m_stopped = false;
};
