/*
 * Builds the placement of a page on its sheet in stages. The printed size decides the turn, both
 * decide the factor, and areaTransform joins them into one matrix from which pageTransform derives
 * the page's own. Each stage recomputes the earlier ones, so results agree only when the same
 * page, paper and options go into every call.
 */
#include "JXFolivoPrintSheet.h"

#include <cmath>

namespace {
bool usable(QSizeF size)
{
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
}
} // namespace

JXFolivoPrintOptions JXFolivoPrintSettings::options() const
{
    const JXFolivoPrintOptions defaults;
    // An option explicitly set to false stays false; only an unset one takes its default. The
    // values are positional and all bool, so their order must follow the fields of
    // JXFolivoPrintOptions.
    return {comments.value_or(defaults.comments), notes.value_or(defaults.notes), imprintsOnly.value_or(defaults.imprintsOnly),
            reduceToFit.value_or(defaults.reduceToFit), orientationAdjust.value_or(defaults.orientationAdjust)};
}

namespace JXFolivoPrintSheet {

QSizeF printedSize(QSizeF page, const JXFolivoPrintOptions &options)
{
    return options.notes ? QSizeF(page.width(), page.height() * 1.5) : page;
}

bool turns(QSizeF page, QSizeF paper, const JXFolivoPrintOptions &options)
{
    if (!options.orientationAdjust)
        return false;
    const QSizeF area = printedSize(page, options);
    // Strict comparisons, so a square area or paper never turns. Notes can change the answer: a
    // 792 x 612 page becomes 792 x 918 and stays upright on portrait paper.
    return (area.width() > area.height() && paper.height() > paper.width())
           || (area.height() > area.width() && paper.width() > paper.height());
}

QRectF rectForPage(QSizeF page, QSizeF paper, const JXFolivoPrintOptions &options)
{
    QSizeF area = printedSize(page, options);
    if (turns(page, paper, options))
        area.transpose();
    return QRectF(0, 0, std::max(area.width(), paper.width()), std::max(area.height(), paper.height()));
}

double fitFactor(QSizeF page, QSizeF paper, const JXFolivoPrintOptions &options)
{
    if (!options.reduceToFit || !usable(page) || !usable(paper))
        return 1.0;
    const QSizeF area = printedSize(page, options);
    // The paper is transposed rather than the area because areaTransform scales before it turns.
    const QSizeF available = turns(page, paper, options) ? paper.transposed() : paper;
    float factor = 1.0f;
    float sheetWidth = float(area.width());
    float sheetHeight = float(area.height());
    if (sheetWidth > float(available.width())) {
        const float k = float(available.width()) / sheetWidth;
        factor *= k;
        sheetHeight *= k;
    }
    // Tests the height already shrunk by the width step. For 1224 x 1980 on 612 x 792, width gives
    // 0.5, the height becomes 990, and the factor ends at 0.4.
    if (sheetHeight > float(available.height()))
        factor *= float(available.height()) / sheetHeight;
    return factor;
}

QTransform areaTransform(QSizeF page, QSizeF paper, const JXFolivoPrintOptions &options)
{
    if (!usable(page) || !usable(paper))
        return QTransform();
    const QSizeF area = printedSize(page, options);
    const double factor = fitFactor(page, paper, options);
    QTransform placement =
        QTransform::fromTranslate(-area.width() / 2, -area.height() / 2) * QTransform::fromScale(factor, factor);
    // A quarter counter-clockwise in y-up space.
    if (turns(page, paper, options))
        placement *= QTransform(0, 1, -1, 0, 0, 0);
    return placement * QTransform::fromTranslate(paper.width() / 2, paper.height() / 2);
}

QTransform pageTransform(QSizeF page, QSizeF paper, const JXFolivoPrintOptions &options)
{
    if (!usable(page) || !usable(paper))
        return QTransform();
    const QTransform area = areaTransform(page, paper, options);
    // The shift comes first, in unscaled page units, so it is shrunk and turned with the area.
    return options.notes ? QTransform::fromTranslate(0, page.height() / 2) * area : area;
}

} // namespace JXFolivoPrintSheet
