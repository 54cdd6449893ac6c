/*
 * Sets the accessory's starting state from the document's password state and turns the chosen
 * format into a file extension.
 */
#include "JXFolivoSaveAccessoryModel.h"

void JXFolivoSaveAccessoryModel::prepare(const JXFolivoDocument::JXSavePasswordState &state)
{
    m_formatTag = 1;
    m_filterPath.clear();
    m_ownerMayChange = state.checkboxEnabled;
    m_checked = state.checked;
}

QString JXFolivoSaveAccessoryModel::requiredSuffix() const
{
    return isPDF() ? QStringLiteral("pdf") : QStringLiteral("tiff");
}
