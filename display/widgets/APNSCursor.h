#pragma once
// The cursors of the document and thumbnail views. Eleven are pictures of our own
// (resources/cursors, drawn by resources/make-cursors.py), each with the hot spot its picture
// puts the point at; the others are the system's (I-beam, crosshair, the resize arrows, the
// arrow). A cursor is named by its Kind, so lists of cursor rectangles are plain data that
// tests compare; cursor() turns a kind into the QCursor to show.
//
// The picture cursors are built once, on first use, and shared. A picture missing from the
// resources gives the system cursor of the same sense instead (never a blank pointer).
// Threads: the main thread only, as cursors are.
#include <QCursor>
#include <QPoint>
#include <QString>

class APNSCursor {
public:
    enum Kind {
        // Ours: the pictures.
        Link, // handCursor: the pointing hand over a link
        EyeDropper,
        Grab, // grabCursor: the open hand that drags the view or a rectangle
        NSEW,
        NWSE,
        NESW,
        TextJoin,
        TextMenu,
        DragDelete,
        ArrowPlusText,
        Marquee, // crosshairCursor: the rectangle-select tool
        // The system's.
        Arrow,
        IBeam,
        Crosshair,
        ResizeUpDown,
        ResizeLeftRight,
        SizeAll,
        SizeFDiag, // upper left to lower right
        SizeBDiag, // lower left to upper right
        // Not a cursor: whatever shows now stays (a drag in progress keeps its cursor).
        Current,
    };

    // The picture's file name and hot spot (in picture pixels) of a kind of ours; an empty
    // name for the system's.
    static QString imageName(Kind kind);
    static QPoint hotSpot(Kind kind);
    // The cursor to show; Current gives the arrow (callers keep what shows instead).
    static QCursor cursor(Kind kind);
    // The kind standing for a system shape (an imprint's handle cursors); Arrow for others.
    static Kind kindForShape(Qt::CursorShape shape);

    static QCursor handCursor() { return cursor(Link); }
    static QCursor eyeDropperCursor() { return cursor(EyeDropper); }
    static QCursor grabCursor() { return cursor(Grab); }
    static QCursor nsewCursor() { return cursor(NSEW); }
    static QCursor nwseCursor() { return cursor(NWSE); }
    static QCursor neswCursor() { return cursor(NESW); }
    static QCursor textJoinCursor() { return cursor(TextJoin); }
    static QCursor textMenuCursor() { return cursor(TextMenu); }
    static QCursor dragDeleteCursor() { return cursor(DragDelete); }
    static QCursor arrowPlusTextCursor() { return cursor(ArrowPlusText); }
    static QCursor crosshairCursor() { return cursor(Marquee); }
};
