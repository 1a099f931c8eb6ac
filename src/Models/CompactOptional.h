// An optional value in the room of the value itself: one value the value type never takes in use
// stands for "none". It reads and assigns as std::optional does, so a row record can hold its
// size and date without an optional's flag and padding, 16 bytes a row of a 100,000-entry folder.
#pragma once

#include <optional>
#include <utility>

// Traits::none() gives the stand-in value and Traits::isNone(v) tells it.
template <typename T, typename Traits>
class CompactOptional {
public:
    using value_type = T;

    CompactOptional() = default;
    CompactOptional(std::nullopt_t) {}
    CompactOptional(const T &value) : m_value(value) {}
    CompactOptional(T &&value) : m_value(std::move(value)) {}
    CompactOptional(const std::optional<T> &value) : m_value(value ? *value : Traits::none()) {}
    operator std::optional<T>() const { return has_value() ? std::optional<T>(m_value) : std::nullopt; }

    bool has_value() const { return !Traits::isNone(m_value); }
    explicit operator bool() const { return has_value(); }
    const T &operator*() const { return m_value; }
    T &operator*() { return m_value; }
    const T *operator->() const { return &m_value; }
    T *operator->() { return &m_value; }
    const T &value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_value;
    }
    template <typename U>
    T value_or(U &&fallback) const
    {
        return has_value() ? m_value : T(std::forward<U>(fallback));
    }
    void reset() { m_value = Traits::none(); }
    template <typename... Args>
    T &emplace(Args &&...args)
    {
        m_value = T(std::forward<Args>(args)...);
        return m_value;
    }

    friend bool operator==(const CompactOptional &a, const CompactOptional &b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_value == b.m_value);
    }
    friend bool operator==(const CompactOptional &a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const CompactOptional &a, const T &b) { return a.has_value() && a.m_value == b; }
    friend bool operator==(const CompactOptional &a, const std::optional<T> &b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.m_value == *b);
    }

private:
    T m_value = Traits::none();
};
