#pragma once
// The helper programs this instance starts (the OCR helper), recorded so that each instance ends
// only its own: at quit the helpers it started, and at start those whose instance is gone (it
// crashed or was killed before it could end them). Another user's helpers and a running
// instance's are never touched.
//
// A record is one file in `folder` (the program's runtime folder, kvRuntimeFolder(), unless a
// caller gives another) named "helper-<pid>.json", holding the helper's pid and start time and
// its instance's pid and start time. A process counts as the recorded one only while a process
// of that pid exists with that start time (the clock-tick count of /proc/<pid>/stat), so a pid
// reused by an unrelated program is never signalled. Ending is SIGTERM, without waiting.
//
// Bad input: a record that does not parse is removed; a folder that cannot be read or written
// makes registering fail (false) and the sweeps do nothing.
// Threads: any thread; two instances sweeping at once at worst both signal a gone instance's
// helper and both remove its record.
#include <QString>

#include <optional>

namespace kvhelpers {

// The start time of process `pid` in clock ticks after boot, or nothing when there is none.
std::optional<quint64> processStartTime(qint64 pid);

// Records `pid` as a helper of this instance (the calling process).
bool registerHelper(qint64 pid, const QString &folder = {});
// Forgets a helper that ended by itself.
void unregisterHelper(qint64 pid, const QString &folder = {});
// Ends the recorded helpers whose instance no longer runs and removes their records; answers how
// many were signalled.
int endLeftoverHelpers(const QString &folder = {});
// Ends this instance's helpers and removes their records; answers how many were signalled.
int endOwnHelpers(const QString &folder = {});

} // namespace kvhelpers
