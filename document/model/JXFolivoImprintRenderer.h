#pragma once
// Turns an imprint's own drawing (JXFolivoImprint::draw) into a one-page PDF whose page is the
// imprint's bounds: page coordinates are the page's user space shifted by the bounds' origin,
// so the page box is exactly (0, 0, width, height) of the bounds, not rounded to whole points.
// Used to build annotation appearances from what an imprint draws.
//
// Ownership: the imprint is borrowed for the call. Threads: the main thread, as the imprint.
// Bad input: an imprint whose bounds are empty or not finite gives empty data.
#include <QByteArray>

class JXFolivoImprint;

class JXFolivoImprintRenderer {
public:
    static QByteArray pdfDataForImprint(JXFolivoImprint &imprint);
};
