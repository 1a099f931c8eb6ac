// The progress display of a transfer: beginning, the minimum display time, removal and Esc.
#include "State/AppState.h"

#include "State/AppState/AllFeatures.h"

#include "Platform/JobRuntime.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

void AppState::setTransferClock(TransferMeter::Clock clock)
{
    m_transferClock = std::move(clock);
}

double AppState::transferNow() const
{
    return m_transferClock ? m_transferClock() : TransferMeter::steadyNow();
}

std::shared_ptr<TransferMeter> AppState::beginTransfer(const QString &title, const QString &name, int index, int count)
{
    auto meter = std::make_shared<TransferMeter>(title, name, index, count, m_transferClock);
    m_transferMeter = meter;
    m_isTransferring = true;
    m_transferStartedAt = transferNow();
    cancelTransferReveal();

    // Runs on the worker's thread, which never touches the state: the values cross to the main
    // thread by a queued call on the application object, and arrive only while the state still
    // exists and this very meter is still its current one.
    const QPointer<QObject> guard(this);
    std::weak_ptr<TransferMeter> weakMeter = meter;
    meter->setOnChange([this, guard, weakMeter](const TransferProgress &progress) {
        Jobs::post(guard, [this, weakMeter, progress] {
            const auto current = weakMeter.lock();
            if (current && m_transferMeter == current)
                transferProgress = progress;
        });
    });
    transferProgress = meter->snapshot();
    return meter;
}

void AppState::finishTransfer(const std::shared_ptr<TransferMeter> &meter)
{
    if (!meter || meter != m_transferMeter)
        return;
    const double remaining = minimumTransferDisplay - (transferNow() - m_transferStartedAt);
    if (remaining <= 0.05) {
        clearTransfer(meter);
        return;
    }
    cancelTransferReveal();
    m_transferReveal = new QTimer(this);
    m_transferReveal->setSingleShot(true);
    std::weak_ptr<TransferMeter> weakMeter = meter;
    connect(m_transferReveal, &QTimer::timeout, this, [this, weakMeter] {
        if (const auto lingering = weakMeter.lock())
            clearTransfer(lingering);
    });
    m_transferReveal->start(int(std::ceil(remaining * 1000)));
}

void AppState::clearTransfer(const std::shared_ptr<TransferMeter> &meter)
{
    if (!meter || meter != m_transferMeter)
        return;
    cancelTransferReveal();
    meter->close();
    m_transferMeter.reset();
    m_isTransferring = false;
    transferProgress = std::nullopt;
}

void AppState::cancelTransfer()
{
    if (!m_transferMeter)
        return;
    m_transferMeter->cancel();
    // Shown at once: the worker may be held in a call to a mount that does not answer, and tells
    // nothing until it returns.
    if (auto progress = transferProgress.get()) {
        progress->cancelling = true;
        transferProgress = progress;
    }
    // The work has already ended and only the minimum display time runs: end it now.
    if (m_transferReveal)
        clearTransfer(m_transferMeter);
}

bool AppState::transferRevealPending() const
{
    return m_transferReveal != nullptr;
}

void AppState::cancelTransferReveal()
{
    if (!m_transferReveal)
        return;
    m_transferReveal->stop();
    // May run inside the timer's own timeout: delete once control is back in the event loop.
    m_transferReveal->deleteLater();
    m_transferReveal = nullptr;
}
