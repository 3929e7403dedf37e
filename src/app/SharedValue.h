#pragma once
#include <mutex>
#include <utility>

// A value that several threads read and write whole (strings such as the
// volume root or the firmware version text).
template <typename T>
class CSharedValue {
public:
    CSharedValue() = default;
    explicit CSharedValue(T value) : m_value(std::move(value)) {}

    T Get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void Set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};
