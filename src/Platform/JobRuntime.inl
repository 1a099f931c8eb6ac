// The templates of the job runtime; included by JobRuntime.h only.
#pragma once

namespace Jobs {

namespace detail {

template <typename T>
JobResult<T> capture(const std::function<T(const CancelToken &)> &work, const CancelToken &token)
{
    const CurrentJob current(token);
    try {
        return JobResult<T>::success(work(token));
    } catch (const UserError &e) {
        return JobResult<T>::failure(e.message());
    } catch (const std::exception &e) {
        return JobResult<T>::failure(unexpectedFailure(e.what()));
    } catch (...) {
        return JobResult<T>::failure(unexpectedFailure(nullptr));
    }
}

} // namespace detail

template <typename T>
CancelToken run(QObject *context, JobLane lane, std::function<T(const CancelToken &)> work,
                std::function<void(JobResult<T>)> done, CancelToken token)
{
    const QPointer<QObject> guard(context);
    auto registration = std::make_shared<detail::TokenRegistration>(token, context);
    auto deliver = [guard, token, done](std::shared_ptr<JobResult<T>> result) {
        post(guard, [token, done, result] {
            if (!token.isCancelled())
                done(std::move(*result));
        });
    };
    const bool started = start(lane, [token, work = std::move(work), deliver, registration] {
        if (token.isCancelled())
            return;
        deliver(std::make_shared<JobResult<T>>(detail::capture(work, token)));
    });
    if (!started && !isShuttingDown())
        deliver(std::make_shared<JobResult<T>>(JobResult<T>::failure(detail::unexpectedFailure("no thread"))));
    return token;
}

template <typename T>
CancelToken runAwaiting(QObject *context, JobLane lane, std::chrono::milliseconds wait,
                        std::function<T(const CancelToken &)> work, std::function<void(JobResult<T>)> done,
                        CancelToken token)
{
    const QPointer<QObject> guard(context);
    auto registration = std::make_shared<detail::TokenRegistration>(token, context);
    auto handoff = std::make_shared<detail::Handoff>();
    auto handed = std::make_shared<std::optional<JobResult<T>>>();
    auto deliver = [guard, token, done](std::shared_ptr<JobResult<T>> result) {
        post(guard, [token, done, result] {
            if (!token.isCancelled())
                done(std::move(*result));
        });
    };
    const bool started = start(lane, [token, work = std::move(work), deliver, handoff, handed, registration] {
        if (token.isCancelled()) {
            handoff->offer({}); // nothing to wait for
            return;
        }
        auto result = std::make_shared<JobResult<T>>(detail::capture(work, token));
        if (!handoff->offer([&] { *handed = std::move(*result); }))
            deliver(std::move(result));
    });
    if (!started) {
        if (!isShuttingDown())
            deliver(std::make_shared<JobResult<T>>(JobResult<T>::failure(detail::unexpectedFailure("no thread"))));
        return token;
    }
    if (handoff->await(wait) && handed->has_value() && !token.isCancelled())
        done(std::move(**handed));
    return token;
}

template <typename Answer>
Answer decide(const QPointer<QObject> &context, const CancelToken &token,
              std::function<void(std::function<void(Answer)> reply)> ask, Answer safeDefault)
{
    if (detail::onMainThread() || !context || token.isCancelled() || isShuttingDown())
        return safeDefault;
    auto state = std::make_shared<detail::Decision<Answer>>();
    // Made here so that a question dropped before it is asked (its context gone) ends the wait.
    auto holder = std::make_shared<detail::ReplyHolder>(state);
    post(context, [context, state, holder, ask = std::move(ask)] {
        if (detail::decisionEnded(*state))
            return; // the worker stopped waiting while the question was on its way
        holder->abandonWith(context.data());
        ask([state, holder](Answer answer) {
            detail::settleDecision(*state, [&] { state->answer = std::move(answer); });
        });
    });
    holder.reset();
    if (!detail::awaitDecision(*state, token))
        return safeDefault;
    return std::move(*state->answer);
}

template <typename T>
CancelToken race(QObject *context, JobLane lane, std::chrono::milliseconds deadline,
                 std::function<T(const CancelToken &)> work, std::function<T()> onTimeout,
                 std::function<void(T)> done)
{
    CancelToken token;
    const QPointer<QObject> guard(context);
    auto state = std::make_shared<detail::RaceState>();
    auto registration = std::make_shared<detail::TokenRegistration>(token, context);
    const bool started = start(lane, [guard, token, state, work = std::move(work), onTimeout, done, registration] {
        auto value = std::make_shared<std::optional<T>>();
        if (!token.isCancelled()) {
            try {
                const detail::CurrentJob current(token);
                *value = work(token);
            } catch (...) {
                // Ends the race as the deadline would: the caller has no other answer to show.
            }
        }
        post(guard, [token, state, value, onTimeout, done] {
            if (!state->claim() || token.isCancelled())
                return;
            done(value->has_value() ? std::move(**value) : onTimeout());
        });
    });
    if (!started && isShuttingDown())
        return token;
    // Work that could not start (no thread left for it) loses the race at once.
    detail::RaceState::arm(state, guard, started ? deadline : std::chrono::milliseconds(0), [token, state, onTimeout, done] {
        if (!state->claim() || token.isCancelled())
            return;
        done(onTimeout());
        token.cancel(); // the work's value can no longer matter
    });
    return token;
}

} // namespace Jobs
