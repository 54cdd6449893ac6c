#pragma once
// The rules of the Arrange menu and the arrow keys, apart from any widget: how the stacking
// commands reorder a page's imprints, where alignment and distribution move each selected item,
// how far a nudge goes and which way an arrow scrolls when nothing is selected. The document view
// applies the answers to its page and records them as undo steps; tests drive the rules by tables.
//
// Coordinates are page points, y up. Stacking works on a page's order, first drawn first (bottom).
//
// Bad input. Nothing here throws or divides by zero: distribution needs three items (fewer move
// nothing), a stacking bound outside the list is held to it, items not in the order are left
// out, a nudge unit that is not a finite positive number reads 1.
//
// Threads: pure functions, any thread.
#include <QPointF>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

class JXFolivoArrangeRules {
public:
    // ---- Stacking --------------------------------------------------------------------------------
    enum class Stacking { ToFront, Forward, Backward, ToBack };
    // The key of each command's undo step: "MenuMoveToFront", "MenuMoveForward",
    // "MenuMoveBackward", "MenuMoveToBack".
    static QString actionNameKey(Stacking stacking);

    // `order` rearranged by one stacking command on `items`. `minIndex` and `maxIndex` are the
    // bounds of the items' layer on the page, taken once before any move (a page's
    // minIndexForLayer and maxIndexForLayer). Each command keeps the items' relative order:
    // - ToFront: in document order, each is taken out and put in at maxIndex: they end at the
    //   top of their layer;
    // - Forward: from the highest down, each below maxIndex whose neighbour above is not one of
    //   the items goes up one place (so two adjacent items pass one other together);
    // - Backward: from the lowest up, the same downwards above minIndex;
    // - ToBack: from the highest down, each is put in at minIndex.
    template <class T>
    static std::vector<T> arrange(Stacking stacking, std::vector<T> order, const std::vector<T> &items, int minIndex,
                                  int maxIndex);

    // `arrange` for a selection that may span layers (markups of the layer below beside
    // objects): the items of each layer move within that layer's own bounds, `boundsOf(layer)`
    // answering {minIndex, maxIndex}, all asked before any move, so no item leaves its layer.
    template <class T, class LayerOf, class BoundsOf>
    static std::vector<T> arrangeInLayers(Stacking stacking, std::vector<T> order, const std::vector<T> &items, LayerOf layerOf,
                                          BoundsOf boundsOf);

    // The items as they stand in `order`, lowest first; items not in it are left out.
    template <class T> static std::vector<T> documentOrder(const std::vector<T> &order, const std::vector<T> &items);

    // ---- Alignment and distribution ------------------------------------------------------------------
    enum class Alignment { Left, Right, Top, Bottom, Horizontal, Vertical };
    // One selected item as alignment and distribution see it: its drawn bounds give its edges
    // and extent, its centre point (of its control points) its centre.
    struct Item {
        QRectF bounds;
        QPointF centre;
    };
    // The translation of each item, in order, that brings its edge or centre onto the target:
    // with one item the region's edge (Horizontal: the region's middle height, Vertical: its
    // middle width), with several the outermost edge of the items (Left the smallest left,
    // Top the largest top, ...) or the mean of their centres. Each moves along one axis only.
    // The target is held in single precision. None for no items.
    static std::vector<QPointF> alignOffsets(Alignment alignment, const std::vector<Item> &items, const QRectF &region);
    // The translation of each item, in order, that spaces the items evenly along x
    // (`horizontal`) or y: taken by their centres (ties in the order given), the first and the
    // last stay, and between every two neighbours lies the same gap, the room left by their
    // extents shared among n - 1 gaps. All zero for fewer than three items.
    static std::vector<QPointF> distributeOffsets(bool horizontal, const std::vector<Item> &items);

    // ---- Nudging and arrow keys -------------------------------------------------------------------
    enum class Arrow { Left, Right, Up, Down };
    // One press: 1, or 10 with Shift, along the arrow (Up is +y).
    static QPointF nudgeStep(Arrow arrow, bool shift);
    // "KeyNudgeLeft", "KeyNudgeRight", "KeyNudgeUp", "KeyNudgeDown".
    static QString nudgeActionNameKey(Arrow arrow);
    // What one step is worth in page points: `gridSpacing` (as the grid is drawn) when snapping
    // to the grid, else "keyboardIncrement", which reads 1 when it is missing, not a number,
    // infinite, zero or negative: a NaN would otherwise reach the file.
    static double nudgeUnit(bool snapToGrid, float gridSpacing, bool incrementPresent, double increment);
    // With nothing to move, an arrow scrolls the way it points.
    enum class Scroll { LineUp, LineDown, LineLeft, LineRight };
    static Scroll scrollFor(Arrow arrow);
};

template <class T, class LayerOf, class BoundsOf>
std::vector<T> JXFolivoArrangeRules::arrangeInLayers(Stacking stacking, std::vector<T> order, const std::vector<T> &items,
                                                     LayerOf layerOf, BoundsOf boundsOf)
{
    std::map<int, std::vector<T>> byLayer;
    for (const T &item : items)
        byLayer[layerOf(item)].push_back(item);
    std::map<int, std::pair<int, int>> bounds;
    for (const auto &entry : byLayer)
        bounds[entry.first] = boundsOf(entry.first);
    for (const auto &[layer, layerItems] : byLayer)
        order = arrange(stacking, std::move(order), layerItems, bounds[layer].first, bounds[layer].second);
    return order;
}

template <class T> std::vector<T> JXFolivoArrangeRules::documentOrder(const std::vector<T> &order, const std::vector<T> &items)
{
    std::vector<std::pair<size_t, T>> found;
    for (const T &item : items) {
        const auto at = std::find(order.begin(), order.end(), item);
        if (at != order.end())
            found.push_back({size_t(at - order.begin()), item});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<T> sorted;
    sorted.reserve(found.size());
    for (auto &entry : found)
        sorted.push_back(entry.second);
    return sorted;
}

template <class T>
std::vector<T> JXFolivoArrangeRules::arrange(Stacking stacking, std::vector<T> order, const std::vector<T> &items, int minIndex,
                                             int maxIndex)
{
    std::vector<T> sorted = documentOrder(order, items);
    const auto isItem = [&sorted](const T &candidate) {
        return std::find(sorted.begin(), sorted.end(), candidate) != sorted.end();
    };
    const auto indexOf = [&order](const T &item) { return long(std::find(order.begin(), order.end(), item) - order.begin()); };
    const auto reinsert = [&order, &indexOf](const T &item, long at) {
        order.erase(order.begin() + indexOf(item));
        at = std::clamp(at, 0L, long(order.size()));
        order.insert(order.begin() + at, item);
    };
    switch (stacking) {
    case Stacking::ToFront:
        for (const T &item : sorted)
            reinsert(item, maxIndex);
        break;
    case Stacking::ToBack:
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
            reinsert(*it, minIndex);
        break;
    case Stacking::Forward:
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
            const long index = indexOf(*it);
            if (index < maxIndex && size_t(index + 1) < order.size() && !isItem(order[size_t(index + 1)]))
                std::swap(order[size_t(index)], order[size_t(index + 1)]);
        }
        break;
    case Stacking::Backward:
        for (const T &item : sorted) {
            const long index = indexOf(item);
            if (index > minIndex && index > 0 && !isItem(order[size_t(index - 1)]))
                std::swap(order[size_t(index)], order[size_t(index - 1)]);
        }
        break;
    }
    return order;
}
