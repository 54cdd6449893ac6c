// Pictures of the colour controls for a person to look at, at device-pixel ratios 1 and 2, in
// shots/colour/: the attributes view with no fill, a solid fill and a gradient, the gradient
// editor with five stops and with each preset, both line-end pop-ups open, and the colour matrix.
#include "ColourTestSupport.h"
#include "JXCircularAngleSlider.h"
#include "JXColorAttributesView.h"
#include "JXColorWellCell.h"
#include "JXColorWellGradientView.h"
#include "JXColorWellMarker.h"
#include "JXColorWellMatrix.h"
#include "ShotsFolder.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QPixmap>

#include <functional>
#include <vector>

namespace {

// Each test shows a control and hands save() a function that puts it into one or more states and
// draws it. picture() renders a widget over its window colour at the given ratio, and stacked()
// joins several such pictures into one sheet. save() calls the function once for each ratio, so it
// must set up its states from the start each time. The checks cover that a picture was made at the
// right ratio and written, not what it shows.
QPixmap picture(QWidget *widget, qreal dpr)
{
    QPixmap pixmap(widget->size() * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(widget->palette().color(QPalette::Window));
    widget->render(&pixmap);
    return pixmap;
}

// The pictures one under another, 4 pixels apart.
QPixmap stacked(const std::vector<QPixmap> &pictures, qreal dpr)
{
    // Sizes are summed in device-independent pixels, so the layout is the same at both ratios.
    // Four pictures of 300 by 240 make a sheet of 300 by 976, with 4 left blank under the last; at
    // ratio 2 that is 600 by 1952 real pixels.
    QSize size(0, 0);
    for (const QPixmap &one : pictures)
        size = QSize(std::max(size.width(), int(one.deviceIndependentSize().width())),
                     size.height() + int(one.deviceIndependentSize().height()) + 4);
    QPixmap sheet(size * dpr);
    sheet.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined, so the gaps between pictures need the fill.
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int y = 0;
    for (const QPixmap &one : pictures) {
        painter.drawPixmap(0, y, one);
        y += int(one.deviceIndependentSize().height()) + 4;
    }
    return sheet;
}

// Built on the panel fixture because pressing wells activates them in the shared panel, which has
// to be released and closed again after each test.
class JXColorControlsShotTest : public ColourPanelFixture {
protected:
    // Saves `draw`'s picture at both ratios as NAME-1x.png and NAME-2x.png.
    static void save(const QString &name, const std::function<QPixmap(qreal)> &draw)
    {
        for (qreal dpr : {1.0, 2.0}) {
            // Drawn anew for each ratio rather than scaled, so the 2x picture shows what the
            // controls paint on a dense screen.
            const QPixmap shot = draw(dpr);
            // A failed ASSERT leaves only this function, before a null picture would be saved; the
            // test calling it carries on.
            ASSERT_FALSE(shot.isNull());
            EXPECT_EQ(shot.devicePixelRatio(), dpr);
            const QString file = QDir(shotsDir(QStringLiteral("colour"))).filePath(name + QStringLiteral("-%1x.png").arg(int(dpr)));
            EXPECT_TRUE(shot.save(file)) << file.toStdString();
        }
    }
};

TEST_F(JXColorControlsShotTest, TheAttributesViewWithNoFillASolidFillAGradientAndItsStrokePage)
{
    JXColorAttributesView view;
    view.resize(300, 240);
    view.show();
    JXColorRamp ramp = JXColorWellGradientView::colorRampDefault(2);
    // The states run in order and add up: the last one changes only the stroke, so the view still
    // holds the gradient from the one before.
    const std::vector<std::function<void()>> states = {
        [&] {
            // The first ratio's round ends on the stroke page. Pressing the fill well brings the
            // fill page back, without which the 2x sheet would begin on the wrong page.
            clickAt(view.fillColorWell(), {10, 20});
            view.setFillColor(JXFillColor::fillColorNone());
        },
        [&] { view.setFillColor(JXFillColor(QColor(200, 60, 40))); },
        [&] { view.setFillColor(JXFillColor::fillColorWithGradientAxial(ramp, {0, 1}, {1, 0})); },
        // The stroke well pressed: its page, a dashed style 2.5 pt wide with a diamond start.
        [&] {
            view.setStrokeStyle(3);
            view.setStrokeWidth(2.5f);
            view.setStrokeEndpoints({QStringLiteral("Diamond"), QStringLiteral("ClosedArrow")});
            clickAt(view.strokeColorWell(), {30, 20});
        },
    };
    save(QStringLiteral("attributes"), [&](qreal dpr) {
        std::vector<QPixmap> pictures;
        for (const auto &state : states) {
            state();
            pictures.push_back(picture(&view, dpr));
        }
        return stacked(pictures, dpr);
    });
}

TEST_F(JXColorControlsShotTest, TheEditorWithFiveStopsAndWithEachPreset)
{
    JXColorWellGradientView editor;
    editor.resize(216, 40);
    editor.show();
    save(QStringLiteral("editor"), [&](qreal dpr) {
        std::vector<QPixmap> pictures;
        // Set inside the function because the presets below replace it; the second ratio would
        // otherwise start from the last preset.
        editor.setColorRamp(JXColorRamp()
                                .addColor(Qt::white, 0)
                                .addColor(Qt::red, 0.25f)
                                .addColor(Qt::yellow, 0.5f)
                                .addColor(Qt::blue, 0.75f)
                                .addColor(Qt::black, 1));
        // Index 2 is the middle of the five stops set just above; activating it gets an active
        // marker into the picture.
        editor.markers()[2]->activate(true);
        pictures.push_back(picture(&editor, dpr));
        for (int preset = 0; preset < JXColorWellGradientView::kPresetCount; ++preset) {
            editor.setColorRamp(JXColorWellGradientView::colorRampDefault(preset));
            pictures.push_back(picture(&editor, dpr));
        }
        return stacked(pictures, dpr);
    });
}

TEST_F(JXColorControlsShotTest, BothLineEndPopUpsOpen)
{
    JXColorAttributesView view;
    view.resize(300, 240);
    view.show();
    save(QStringLiteral("line-ends"), [&](qreal dpr) {
        std::vector<QPixmap> pictures;
        for (QComboBox *ends : {view.strokeEndpoint1(), view.strokeEndpoint2()}) {
            ends->showPopup();
            // An open pop-up is a window of its own, so rendering the view would leave it out.
            // Asking the list for its window also takes in the frame around the list.
            QWidget *popUp = ends->view()->window();
            EXPECT_TRUE(popUp->isVisible());
            pictures.push_back(picture(popUp, dpr));
            // Closed only after its picture is taken, and before the next one opens.
            ends->hidePopup();
        }
        view.strokePopUp()->showPopup();
        pictures.push_back(picture(view.strokePopUp()->view()->window(), dpr));
        view.strokePopUp()->hidePopup();
        return stacked(pictures, dpr);
    });
}

TEST_F(JXColorControlsShotTest, TheColourMatrix)
{
    JXColorWellMatrix matrix(3, QSize(100, 40));
    // Three cells fill the three columns given to the constructor. The second row also has a cell
    // with an invalid colour, to show a cell without one.
    matrix.addRow({new JXColorWellCell(Qt::red), new JXColorWellCell(Qt::darkGreen), new JXCircularAngleSlider});
    matrix.addRow({new JXColorWellCell(QColor(40, 80, 200)), new JXColorWellCell(QColor()), new JXCircularAngleSlider});
    // The size is asked for after both rows are in, so that the hint can take them into account.
    matrix.resize(matrix.sizeHint());
    matrix.show();
    // With cells of 100 by 40, a y of 60 lies below the first row, so the press is meant for the
    // first cell of the second.
    clickAt(&matrix, {20, 60});
    save(QStringLiteral("matrix"), [&](qreal dpr) { return picture(&matrix, dpr); });
}

} // namespace
