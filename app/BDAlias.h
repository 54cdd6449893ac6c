#pragma once
// A durable reference to a file: its path and its identity on disk (device, inode and the birth
// time where the file system keeps one, so that a new file given a freed inode is not taken for
// the old one). Resolving
// answers the path when the file there is still the same one; a file renamed inside its folder
// is found again by its identity among that folder's entries; a file moved to another folder, or
// replaced by another file of the same name, is not found (no index of the disk is searched).
//
// The record's bytes (aliasData) are a small JSON object {"path", "dev", "ino", "birth"} that
// setAliasData reads back; bytes that do not parse as one leave the alias empty.
//
// The file manager's order of names (CompareLikeTheFinder, SortLikeTheFinder) lives in
// platform/KVStringCompare.h and is included here for the callers that find it here.
//
// Threads: a BDAlias is a value used on one thread at a time; the comparison functions may run
// on any thread (each call makes its own collator).
#include "KVStringCompare.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <sys/types.h>

class BDAlias {
public:
    BDAlias() = default;
    // Empty (no object) when the path has no file.
    static std::optional<BDAlias> aliasWithPath(const QString &path);
    // The target is `relativeTo` joined with `path`; empty when either has no file.
    static std::optional<BDAlias> aliasWithPath(const QString &path, const QString &relativeTo);
    static BDAlias aliasWithData(const QByteArray &data);

    bool isEmpty() const { return m_path.isEmpty(); }
    // Empty for an empty alias.
    QByteArray aliasData() const;
    void setAliasData(const QByteArray &data);

    // The path of the target as it stands now, or empty when it cannot be found.
    QString fullPath() const;
    // The same, with the recorded path taken relative to `base` when it was made relative to a
    // folder; empty when `base` itself does not exist.
    QString fullPathRelativeToPath(const QString &base) const;

private:
    QString m_path; // absolute, or relative to the base it was made against
    dev_t m_device = 0;
    ino_t m_inode = 0;
    qint64 m_birth = 0; // nanoseconds; 0 when unknown
};

