#pragma once
// Poppler's own messages about the files it draws ("Error: Invalid XRef entry 60"), which it
// otherwise writes to the terminal for every damaged file. After the call they go to the Qt
// log under the category "folivo.poppler", whose warnings are off unless turned on
// (QT_LOGGING_RULES="folivo.poppler.warning=true", or the program's --verbose), like the
// engine's own log.
//
// Threads: poppler calls from whichever thread it draws on; the route itself only logs. Call
// once at start, before any drawing; it covers every poppler binding in the process, since
// poppler keeps one message callback for all of them.
void jxRoutePopplerMessagesToLog();
