#include "Features/FolderTree/TreeListings.h"

#include <algorithm>

TreeListings::TreeListings(QObject *context, Reader reader, std::function<void()> arrived)
    : m_context(context), m_reader(std::move(reader)), m_arrived(std::move(arrived))
{
    if (!m_reader)
        m_reader = &TreeBrowser::readFolder;
}

TreeListings::~TreeListings()
{
    for (const Slot &slot : std::as_const(m_slots))
        if (slot.reading)
            slot.token.cancel();
}

void TreeListings::setOptions(const TreeListingOptions &options)
{
    if (options == m_options)
        return;
    m_options = options;
    invalidateAll();
}

const TreeFolderListing *TreeListings::listing(const QString &folder) const
{
    const auto it = m_slots.constFind(folder);
    return it != m_slots.constEnd() && it->listing ? &*it->listing : nullptr;
}

bool TreeListings::isCurrent(const QString &folder) const
{
    const auto it = m_slots.constFind(folder);
    return it != m_slots.constEnd() && it->listing && it->answeredGeneration == m_generation;
}

bool TreeListings::isReading() const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [](const Slot &slot) { return slot.reading; });
}

void TreeListings::invalidateAll()
{
    ++m_generation;
}

void TreeListings::invalidate(const QString &folder)
{
    const auto it = m_slots.find(folder);
    if (it != m_slots.end())
        it->answeredGeneration = 0;
}

void TreeListings::ensure(const QString &folder)
{
    Slot &slot = m_slots[folder];
    if (slot.reading || (slot.listing && slot.answeredGeneration == m_generation))
        return;
    slot.reading = true;
    slot.readingGeneration = m_generation;
    slot.token = CancelToken();

    const quint64 generation = m_generation;
    const TreeListingOptions options = m_options;
    const Reader reader = m_reader;
    const QPointer<QObject> guard(m_context);
    const CancelToken token = slot.token;
    // The guard only lets a delivery through while the tree exists; `this` lives as long as it.
    Jobs::run<TreeFolderListing>(
        m_context, JobLane::mayHang,
        [this, folder, options, reader, guard, generation](const CancelToken &job) {
            return reader(
                folder, options, [job] { return job.isCancelled(); },
                [this, folder, guard, generation, job](const TreeFolderListing &soFar) {
                    Jobs::post(guard, [this, folder, generation, job, soFar] {
                        if (!job.isCancelled())
                            deliver(folder, generation, job, soFar, false);
                    });
                });
        },
        [this, folder, generation, token](JobResult<TreeFolderListing> result) {
            // The reader never throws; a failure of the runtime itself reads as an empty folder.
            TreeFolderListing listing = result.ok() ? std::move(result.value()) : TreeFolderListing{};
            listing.complete = true;
            deliver(folder, generation, token, std::move(listing), true);
        },
        token);
}

void TreeListings::deliver(const QString &folder, quint64 generation, const CancelToken &token, TreeFolderListing listing,
                           bool final)
{
    const auto it = m_slots.find(folder);
    if (it == m_slots.end() || !(it->token == token))
        return;
    it->listing = std::move(listing);
    it->answeredGeneration = generation;
    if (final)
        it->reading = false;
    if (m_arrived)
        m_arrived();
}
