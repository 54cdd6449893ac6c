#pragma once
// A shared library opened the first time one of its functions is asked for, not when the program
// starts: a library the program links is loaded, with every library it needs, by each process
// before main, even one that never calls it. libtiff and the image formats it brings cost a
// short-lived engine process more than its own work; only a TIFF read or written needs them.
//
// Contract: functions(...) opens the library by its soname once (the loader's search, as for a
// linked library) and looks up every name given; it answers them all, or none when the library
// does not open or lacks any of them, and logs why ("Cannot load %1: %2"; a library that does
// not open is logged once). Callers keep what it answers, and fail as they do when the library
// refuses their input. The library stays loaded until the process ends.
// Threads: any thread; the first call opens the library, later and concurrent ones wait for it.
#include <QString>

#include <mutex>
#include <optional>
#include <tuple>

class KVLazyLibrary {
public:
    explicit KVLazyLibrary(const char *soname) : m_soname(soname) { }
    KVLazyLibrary(const KVLazyLibrary &) = delete;
    KVLazyLibrary &operator=(const KVLazyLibrary &) = delete;

    // Each name's function as the pointer type given: functions<decltype(&f), ...>("f", ...).
    template <typename... Functions, typename... Names>
    std::optional<std::tuple<Functions...>> functions(Names... names)
    {
        static_assert(sizeof...(Functions) == sizeof...(Names));
        void *found[] = {symbol(names)...};
        for (void *one : found) {
            if (!one)
                return std::nullopt;
        }
        return resolved<Functions...>(found, std::index_sequence_for<Functions...>());
    }

    // The functions of library `soname` as a struct of those pointers in that order
    // (Calls{f, ...}), looked up by the first call for that struct; null when they are not all
    // there. One library per Calls type: later calls keep the first call's answer.
    template <typename Calls, typename... Functions, typename... Names>
    static const Calls *callsOnce(const char *soname, Names... names)
    {
        static KVLazyLibrary library(soname);
        static const std::optional<Calls> calls = [&]() -> std::optional<Calls> {
            const auto found = library.functions<Functions...>(names...);
            if (!found)
                return std::nullopt;
            // Braces, not make_from_tuple: its parentheses build an aggregate only where the
            // compiler has C++20's parenthesised aggregate initialisation, which clang before 16
            // lacks, and braces let -Wmissing-field-initializers see a struct listing more
            // pointers than were named.
            return std::apply([](auto... function) { return Calls{function...}; }, *found);
        }();
        return calls ? &*calls : nullptr;
    }

    // Whether the library opened; its loader's message when it did not.
    bool isLoaded();
    QString error();

private:
    template <typename... Functions, size_t... Index>
    static std::tuple<Functions...> resolved(void *const *found, std::index_sequence<Index...>)
    {
        return std::tuple<Functions...>(reinterpret_cast<Functions>(found[Index])...);
    }
    // Null, logged, when the library does not open or lacks `name`.
    void *symbol(const char *name);
    void open();

    const char *m_soname;
    std::once_flag m_once;
    void *m_handle = nullptr;
    QString m_error;
};
