#pragma once
// A question put to imprints and the answers they gave: the view asks every imprint of the page
// it edits whether a point or a rectangle finds it (JXFolivoImprint::addIfSelected) or whether a
// point lies on one of its handles (addIfControlPointSelected), and the imprints that answer yes
// add themselves here in the order asked. A page asks bottom first, so lastObject() is the
// topmost. A collector also carries a transform with the imprints it moved, for undo.
//
// The argument is a point, a rectangle or a transform; a question asked of the wrong kind of
// argument finds nothing. Layer -1 means "not set" and matches no imprint's layer 0, so a
// default-made collector collects nothing through the hit tests.
//
// Ownership: holds the imprints it collected (shared). Threads: whichever made it.
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <memory>
#include <variant>
#include <vector>

class JXFolivoImprint;

class JXCollector {
public:
    using Arg = std::variant<std::monostate, QPointF, QRectF, QTransform>;
    using Array = std::vector<std::shared_ptr<JXFolivoImprint>>;

    // No argument, nothing collected, layer -1.
    JXCollector() = default;
    JXCollector(Arg arg, float zoomFactor, int layer) : m_arg(std::move(arg)), m_zoomFactor(zoomFactor), m_layer(layer) { }
    // Zoom 0, layer -1: the undo record of a transform.
    JXCollector(Arg arg, Array array) : m_arg(std::move(arg)), m_array(std::move(array)) { }
    // Zoom 0, layer 0.
    explicit JXCollector(Arg arg) : m_arg(std::move(arg)), m_layer(0) { }

    const Arg &arg() const { return m_arg; }
    const QPointF *point() const { return std::get_if<QPointF>(&m_arg); }
    const QRectF *rect() const { return std::get_if<QRectF>(&m_arg); }
    const QTransform *transform() const { return std::get_if<QTransform>(&m_arg); }
    const Array &array() const { return m_array; }
    float zoomFactor() const { return m_zoomFactor; }
    int layer() const { return m_layer; }

    void addObject(std::shared_ptr<JXFolivoImprint> imprint) { m_array.push_back(std::move(imprint)); }
    bool hasArray() const { return !m_array.empty(); }
    // The last imprint collected; null when none.
    std::shared_ptr<JXFolivoImprint> lastObject() const { return m_array.empty() ? nullptr : m_array.back(); }
    // Drops every collected imprint that answers readOnly() (read-only form fields).
    void removeReadOnlyItems();

private:
    Arg m_arg;
    Array m_array;
    float m_zoomFactor = 0;
    int m_layer = -1;
};
