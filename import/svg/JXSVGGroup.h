#pragma once
// The tree an imported drawing becomes: named groups holding groups and paths in document order.
// A group owns its items. Trees are at most a few hundred deep (the importer skips deeper
// groups), so walks here recurse.
//
// Not copyable; one thread at a time.
#include "JXSVGBezierPath.h"

#include <QString>

#include <memory>
#include <vector>

class JXSVGGroup {
public:
    explicit JXSVGGroup(QString name) : m_name(std::move(name)) {}
    virtual ~JXSVGGroup() = default;
    JXSVGGroup(const JXSVGGroup &) = delete;
    JXSVGGroup &operator=(const JXSVGGroup &) = delete;

    // A group named by the decoded form of `rawName` (see decodedName), added to `parent`.
    static JXSVGGroup *groupNamed(const QString &rawName, JXSVGGroup &parent);
    static std::unique_ptr<JXSVGGroup> groupNamed(const QString &rawName);

    // A drawing editor's id made readable: each "_x<hex>_" becomes the character of that code
    // (upper- or lower-case digits), then each remaining "_" a blank ("Delete_x2C__Close_Up" is
    // "Delete, Close Up"). An escape that is not one (no digits, no closing "_" before the end,
    // a digit that is not hexadecimal, a value of 0) is left as written, its underscores then
    // becoming blanks like any other.
    static QString decodedName(const QString &rawName);

    const QString &name() const { return m_name; }
    // Takes `item` and answers it.
    JXSVGGroup *addChild(std::unique_ptr<JXSVGGroup> item);
    const std::vector<std::unique_ptr<JXSVGGroup>> &items() const { return m_items; }

    // Appends this item's path (when it is a JXSVGPath), then its items' paths, depth first, in
    // document order.
    virtual void collectPathsIn(std::vector<std::shared_ptr<JXSVGBezierPath>> &paths) const;

private:
    QString m_name;
    std::vector<std::unique_ptr<JXSVGGroup>> m_items;
};

// A leaf: one path, named by its element's id as written (not decoded).
class JXSVGPath : public JXSVGGroup {
public:
    JXSVGPath(QString name, std::shared_ptr<JXSVGBezierPath> path)
        : JXSVGGroup(std::move(name)), m_path(std::move(path)) {}

    static JXSVGPath *pathNamed(const QString &name, JXSVGGroup &parent, std::shared_ptr<JXSVGBezierPath> path);

    const std::shared_ptr<JXSVGBezierPath> &bezierPath() const { return m_path; }
    void collectPathsIn(std::vector<std::shared_ptr<JXSVGBezierPath>> &paths) const override;

private:
    std::shared_ptr<JXSVGBezierPath> m_path;
};
