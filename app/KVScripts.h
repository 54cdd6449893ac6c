#pragma once
// The Scripts menu's files: the shipped tree copied into the user's data folder
// ($XDG_DATA_HOME/FolivoPro/Scripts) and the entries each scripts folder offers.
//
// Copying adds what the user's folder lacks and never overwrites a file the user has, except
// the shipped scripts whose earlier copies were faulty: the first copy after a flag's absence
// replaces the user's "Combine PDFs…" and "Split PDF…" entries once ("fixedCombinePDFs",
// "makeCombineFat", "makeSplitFat"). Failures (a folder that cannot be made, a copy that fails)
// report nothing and leave the user's folder as it was for that entry.
//
// A folder's entries: names beginning with "." are skipped; a symbolic link stands for what it
// points to (a link to a folder is a submenu; a dangling link is skipped); a folder whose suffix
// is not "app" is a submenu of its own entries; anything else is a script titled by its name
// without the suffix. Entries come in name order. Links that lead back into a folder being
// listed are not followed again.
//
// Threads: any thread; the menu built from the entries is the caller's, on the main thread.
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <vector>

class KVDefaults;

struct KVScriptEntry {
    QString title;
    QString path;                        // the entry's own path (a link's, not its target's)
    std::vector<KVScriptEntry> children; // a submenu's entries
    bool isFolder = false;
};

// The user's Scripts folder ($XDG_DATA_HOME/FolivoPro/Scripts).
QString kvUserScriptsFolder();
// The folders the menu is filled from, in order: the user's, then FolivoPro/Scripts under each
// of the other XDG data folders that exists.
QStringList kvScriptsFolders();
// Copies `shipped` into `user` as described above; `defaults` keeps the flags.
void kvCopyScripts(const QString &shipped, const QString &user, KVDefaults &defaults);
// A script's title in the menu: its name without the suffix.
QString kvScriptTitle(const QFileInfo &script);
// The entries of one folder.
std::vector<KVScriptEntry> kvScriptEntries(const QString &folder);
