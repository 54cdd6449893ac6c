#pragma once
// The state of the save panel's accessory (format, filter, password) without its widgets, so
// that its rules can be driven and checked alone. The widgets mirror it after every change.
//
// The password checkbox is enabled only for a PDF, without a filter, on a document whose
// password the user may change: each of the three alone can disable it, and undoing one does
// not enable it while another still holds. The fields are editable only while the box is
// checked and enabled.
#include "JXFolivoDocument.h"

#include <QString>

class JXFolivoSaveAccessoryModel {
public:
    // Starts from the document's password state; format PDF, no filter.
    void prepare(const JXFolivoDocument::JXSavePasswordState &state);

    // Tag 1 is PDF; any other is a TIFF.
    void setFormatTag(int tag) { m_formatTag = tag; }
    // Empty for "None".
    void setFilterPath(const QString &path) { m_filterPath = path; }
    void setChecked(bool checked) { m_checked = checked; }

    int formatTag() const { return m_formatTag; }
    bool isPDF() const { return m_formatTag == 1; }
    // The file name extension the panel requires: "pdf" or "tiff".
    QString requiredSuffix() const;
    // The filter only applies to a PDF, so it is hidden for a TIFF.
    bool filterMenuVisible() const { return isPDF(); }
    // The filter a PDF save applies: empty for a TIFF even when one is chosen.
    QString effectiveFilterPath() const { return isPDF() ? m_filterPath : QString(); }
    const QString &filterPath() const { return m_filterPath; }
    bool checkboxEnabled() const { return m_ownerMayChange && isPDF() && m_filterPath.isEmpty(); }
    bool checked() const { return m_checked; }
    bool fieldsEnabled() const { return m_checked && checkboxEnabled(); }

private:
    int m_formatTag = 1;
    QString m_filterPath;
    bool m_ownerMayChange = true;
    bool m_checked = false;
};
