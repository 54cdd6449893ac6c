#pragma once
// A path imported from a drawing, which knows whether it is filled and whether it is stroked
// (a new one is not filled, stroked, 1 point wide). Stroke imprints draw it by its own flags
// instead of their fill and stroke settings.
//
// Value type like its base; held by pointer (JXBezierPathArray) where its kind must survive.
// Threads: one at a time.
#include "JXBezierPath.h"

class QPainter;

class JXSVGBezierPath : public JXBezierPath {
public:
    JXSVGBezierPath() = default;
    // Takes the elements, cap, join and width of `path`; filled false, stroked true.
    explicit JXSVGBezierPath(const JXBezierPath &path);

    std::shared_ptr<JXBezierPath> clone() const override { return std::make_shared<JXSVGBezierPath>(*this); }
    bool isSVGPath() const override { return true; }

    bool isFilled() const { return m_filled; }
    void setFilled(bool filled) { m_filled = filled; }
    bool isStroked() const { return m_stroked; }
    void setStroked(bool stroked) { m_stroked = stroked; }

    // Fills with the painter's pen colour when filled; strokes it, `scale` times its own width
    // wide, when stroked. The painter's state is kept.
    void draw(QPainter &painter, double scale) const;

private:
    bool m_filled = false;
    bool m_stroked = true;
};
