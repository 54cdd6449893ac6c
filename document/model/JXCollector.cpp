/*
 * Drops read-only imprints from a collector, keeping null entries and order.
 */
#include "JXCollector.h"

#include "JXFolivoImprint.h"

#include <algorithm>

void JXCollector::removeReadOnlyItems()
{
    std::erase_if(m_array, [](const std::shared_ptr<JXFolivoImprint> &imprint) { return imprint && imprint->readOnly(); });
}
