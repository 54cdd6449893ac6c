#pragma once
// Switches the process's local time zone (TZ) for one scope and puts the earlier one back;
// nullptr keeps the zone the test runs in. Qt reads TZ again on every local-time conversion, so
// no restart is needed. Main thread.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class KVScopedTimeZone {
public:
    explicit KVScopedTimeZone(const char *zone) : m_active(zone != nullptr)
    {
        if (!m_active)
            return;
        if (const char *previous = std::getenv("TZ"))
            m_previous = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~KVScopedTimeZone()
    {
        if (!m_active)
            return;
        if (m_previous)
            setenv("TZ", m_previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    KVScopedTimeZone(const KVScopedTimeZone &) = delete;
    KVScopedTimeZone &operator=(const KVScopedTimeZone &) = delete;

private:
    bool m_active;
    std::optional<std::string> m_previous;
};
