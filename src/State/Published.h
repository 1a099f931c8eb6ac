// A published field of the state object: every write notifies the owner, which coalesces the
// notifications into one change signal per event-loop turn.
#pragma once

#include <QtGlobal>
#include <utility>

class ChangeNotifier {
public:
    virtual void markChanged() = 0;

protected:
    ~ChangeNotifier() = default;
};

template <typename T>
class Published {
public:
    Published(ChangeNotifier *owner, T initial = T())
        : m_owner(owner), m_value(std::move(initial))
    {
    }
    Published(const Published &) = delete;
    Published &operator=(const Published &) = delete;

    const T &get() const { return m_value; }
    const T &operator()() const { return m_value; }
    operator const T &() const { return m_value; }
    const T *operator->() const { return &m_value; }
    // Counts the writes: a reader that kept the count knows in O(1) whether the value changed
    // since, without keeping (and so sharing) a copy of a big value.
    quint64 revision() const { return m_revision; }

    Published &operator=(T value)
    {
        m_value = std::move(value);
        ++m_revision;
        m_owner->markChanged();
        return *this;
    }

    // In-place change of a container or record; notifies at once.
    template <typename F>
    void modify(F &&change)
    {
        change(m_value);
        ++m_revision;
        m_owner->markChanged();
    }

    void swap(Published &other)
    {
        std::swap(m_value, other.m_value);
        ++m_revision;
        ++other.m_revision;
        m_owner->markChanged();
    }

private:
    ChangeNotifier *m_owner;
    T m_value;
    quint64 m_revision = 0;
};
