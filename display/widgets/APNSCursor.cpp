/*
 * Turns a cursor kind into a QCursor and a system shape back into a kind. Picture kinds double as
 * indexes into one constant table of file names, hot spots and fallbacks, while the other kinds go
 * through a switch, so the order of the enum and the order of the table must change together.
 */
#include "APNSCursor.h"

#include <QPixmap>

#include <array>

namespace {
struct Picture {
    const char *name;
    QPoint hotSpot;
    // What shows when the picture cannot be loaded.
    Qt::CursorShape fallback;
};

// In Kind order, up to Marquee.
constexpr std::array<Picture, APNSCursor::Marquee + 1> kPictures = {{
    {"linkCursor.png", {5, 1}, Qt::PointingHandCursor},
    {"eyeDropperCursor.png", {0, 15}, Qt::CrossCursor},
    {"handCursor.png", {0, 15}, Qt::OpenHandCursor},
    {"resizeCursorNSEW.png", {8, 8}, Qt::SizeAllCursor},
    {"resizeCursorNWSE.png", {8, 8}, Qt::SizeFDiagCursor},
    {"resizeCursorNESW.png", {8, 8}, Qt::SizeBDiagCursor},
    {"textJoinCursor.png", {1, 1}, Qt::IBeamCursor},
    {"textMenuCursor.png", {4, 3}, Qt::IBeamCursor},
    {"dragDeleteCursor.png", {4, 1}, Qt::ForbiddenCursor},
    {"arrowPlusTextCursor.png", {4, 1}, Qt::ArrowCursor},
    {"marqueeCursor.png", {7, 7}, Qt::CrossCursor},
}};

// The default also takes Current, which names no shape of its own.
Qt::CursorShape systemShape(APNSCursor::Kind kind)
{
    switch (kind) {
    case APNSCursor::IBeam: return Qt::IBeamCursor;
    case APNSCursor::Crosshair: return Qt::CrossCursor;
    case APNSCursor::ResizeUpDown: return Qt::SizeVerCursor;
    case APNSCursor::ResizeLeftRight: return Qt::SizeHorCursor;
    case APNSCursor::SizeAll: return Qt::SizeAllCursor;
    case APNSCursor::SizeFDiag: return Qt::SizeFDiagCursor;
    case APNSCursor::SizeBDiag: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

// Guards each index into kPictures. It relies on Link being 0 and Marquee the last picture kind,
// so a new picture goes between them, with its row at the same position; a forgotten row still
// compiles and leaves a null name.
bool isPicture(APNSCursor::Kind kind) { return kind >= APNSCursor::Link && kind <= APNSCursor::Marquee; }
} // namespace

QString APNSCursor::imageName(Kind kind) { return isPicture(kind) ? QLatin1String(kPictures[size_t(kind)].name) : QString(); }

QPoint APNSCursor::hotSpot(Kind kind) { return isPicture(kind) ? kPictures[size_t(kind)].hotSpot : QPoint(); }

QCursor APNSCursor::cursor(Kind kind)
{
    if (!isPicture(kind))
        return QCursor(systemShape(kind));
    // Built once, on first use; a QCursor made from a pixmap is cheap to copy afterwards.
    static const std::array<QCursor, Marquee + 1> cursors = [] {
        std::array<QCursor, Marquee + 1> made;
        for (size_t i = 0; i < made.size(); ++i) {
            // QPixmap needs the GUI application object, so the first request for a picture kind
            // must come after that exists. Grab, for example, is 2 and loads handCursor.png with
            // its hot spot at (0, 15).
            const QPixmap picture(QStringLiteral(":/cursors/") + QLatin1String(kPictures[i].name));
            made[i] = picture.isNull() ? QCursor(kPictures[i].fallback)
                                       : QCursor(picture, kPictures[i].hotSpot.x(), kPictures[i].hotSpot.y());
        }
        return made;
    }();
    return cursors[size_t(kind)];
}

// Not a full inverse of cursor(): CrossCursor gives Crosshair, not Marquee, and PointingHandCursor
// gives Arrow.
APNSCursor::Kind APNSCursor::kindForShape(Qt::CursorShape shape)
{
    switch (shape) {
    case Qt::IBeamCursor: return IBeam;
    case Qt::CrossCursor: return Crosshair;
    case Qt::SizeVerCursor: return ResizeUpDown;
    case Qt::SizeHorCursor: return ResizeLeftRight;
    case Qt::SizeAllCursor: return SizeAll;
    case Qt::SizeFDiagCursor: return SizeFDiag;
    case Qt::SizeBDiagCursor: return SizeBDiag;
    default: return Arrow;
    }
}
