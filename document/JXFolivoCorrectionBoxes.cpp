/*
 * Gives the same neutral answers for any input: no boxes for the lines, and a kerning of 0.
 */
#include "JXFolivoCorrectionBoxes.h"

#include "JXFolivoTextImprint.h"

std::vector<std::shared_ptr<JXFolivoTextImprint>> JXFolivoCorrectionBoxes::boxesForLines(JXFolivoPage &,
                                                                                         const std::vector<Line> &)
{
    return {};
}

double JXFolivoCorrectionBoxes::kerningToFit(QTextDocument &, double) { return 0; }
