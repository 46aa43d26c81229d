// The desktop window under the offscreen platform: its widgets, and that each kind of
// binding carries the user's input to the model and the model's changes back.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/layout.h"
#include "app/radio_items.h"
#include "app/unit1.h"
#include "generation/sobol.h"
#include "gui/main_window.h"
#include "scripted_boxes.h"
#include "test_files.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;

// Drives the desktop window under the offscreen platform with Qt's test events and checks both its
// widgets and the TForm1 model behind them. Each test gets a fresh working folder holding two
// angular files, a spatial file and a lumiva.cfg. It then gets a form built with scripted boxes
// and a fixed clock, created through dispatch, with a MainWindow shown over it. Tests reach a
// model control's widget through widgetOf and a radio item by its object name, and read the
// dialogs the model raised from boxes_.take(). Teardown destroys the window before the form it was
// built over, and the folder last.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<test::WorkingFolder>();
        // Each file is CR LF text: a line of abscissae, a blank line, then the values at them,
        // here from 100 at 0 degrees down to 0 at 90.
        write("y.ang", "0 10 20 30 40 50 60 70 80 90 \r\n\r\n100 98 94 87 77 64 50 34 17 0 \r\n");
        write("x.ang", "0 15 30 45 60 \r\n\r\n100 90 60 20 0 \r\n");
        write("s.spa", "-1 0 1 \r\n\r\n100 100 100 \r\n");
        // Written before the form exists so FormCreate can read it; the ray.dat in Edit4 and the
        // "5 4" header that START writes in the later tests both come from these lines.
        write("lumiva.cfg",
              "ray1.txt\r\nray.dat\r\ny.ang\r\nx.ang\r\n5\r\n3500\r\n\r\n\r\n360\r\n\r\n"
              "0.7\r\n\r\n0.5\r\n1\r\n2\r\ns.spa\r\ns.spa\r\n");
        FormEnvironment env;
        env.boxes = &boxes_;
        // A fixed clock keeps anything the model derives from the time the same on every run.
        env.clock = [] { return 42u; };
        form_ = std::make_unique<TForm1>(env);
        // FormCreate runs through the form's dispatch before any window exists, so MainWindow is
        // built over an already initialised model.
        form_->dispatch([this] { form_->FormCreate(); });
        window_ = std::make_unique<MainWindow>(*form_);
        window_->show();
    }
    void TearDown() override {
        // The window goes first because it was built over *form_; the folder goes last so both are
        // gone before the working folder is.
        window_.reset();
        form_.reset();
        folder_.reset();
    }
    static void write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps the CR LF line ends exactly as written on every platform.
        std::ofstream(name, std::ios::binary) << bytes;
    }
    template <typename W>
    W* widget(const Control& control) {
        // A null result is reported with the control's name through EXPECT, so the test goes on
        // and the caller gets the null.
        W* w = dynamic_cast<W*>(window_->widgetOf(control));
        EXPECT_NE(w, nullptr) << control.name();
        return w;
    }
    template <typename W>
    W* named(const char* name) {
        // Radio items have no model control of their own; they are found by object name, the
        // group's name, an underscore and the item's index, such as RadioGroup5_1.
        W* w = window_->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    ScriptedBoxes boxes_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<test::WorkingFolder> folder_;
};

TEST_F(GuiTest, WidgetsSitAtTheDesignedBoundsWithTheirCaptions) {
    EXPECT_EQ(window_->windowTitle(), "Lumiva LED");
    EXPECT_EQ(window_->centralWidget()->size(), QSize(699, 449));
    EXPECT_EQ(window_->pos(), QPoint(304, 285));
    // Equal minimum and maximum sizes fix the window's size, so the user cannot resize it.
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize());  // no resizing
    EXPECT_FALSE(window_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window_->windowFlags() & Qt::WindowMinimizeButtonHint);
    struct Expect {
        Control* control;
        QRect geometry;
    };
    // Bounds are left, top, width, height. The three gauges lie inside START's area (544..697 by
    // 72..134) and are hidden while idle, as the Edit3/CGauge1 checks below show.
    const Expect table[] = {
        {&form_->GroupBox1, {3, 0, 409, 185}},  {&form_->GroupBox2, {3, 185, 409, 225}},
        {&form_->Panel2, {414, 5, 283, 61}},    {&form_->RadioGroup5, {414, 64, 123, 73}},
        {&form_->Button2, {544, 72, 153, 62}},  {&form_->Panel6, {414, 139, 283, 54}},
        {&form_->Chart1, {414, 192, 283, 257}}, {&form_->CGauge2, {544, 84, 145, 17}},
        {&form_->CGauge1, {544, 100, 145, 17}}, {&form_->CGauge3, {544, 116, 145, 17}}};
    for (const Expect& e : table)
        EXPECT_EQ(window_->widgetOf(*e.control)->geometry(), e.geometry) << e.control->name();
    EXPECT_EQ(widget<QGroupBox>(form_->GroupBox1)->title(), "Angular Data");
    EXPECT_EQ(widget<QGroupBox>(form_->RadioGroup5)->title(), "Rayset Format");
    EXPECT_EQ(widget<QPushButton>(form_->Button2)->text(), "START");
    EXPECT_EQ(widget<QLabel>(form_->Label24)->text(), "vvv");
    EXPECT_EQ(widget<QLabel>(form_->Label9)->text(), "Size of Source File, Mb: ");
    EXPECT_TRUE(widget<QLineEdit>(form_->Edit4)->isVisible());
    // Only the chosen format's path box is shown; at start it is Edit4, whose text is the
    // configured ray.dat.
    EXPECT_FALSE(widget<QLineEdit>(form_->Edit3)->isVisible());
    EXPECT_FALSE(widget<QProgressBar>(form_->CGauge1)->isVisible());
    EXPECT_EQ(widget<QLineEdit>(form_->Edit4)->text(), "ray.dat");
    EXPECT_EQ(widget<QComboBox>(form_->ComboBoxEx1)->count(), 2);
    EXPECT_EQ(widget<QComboBox>(form_->ComboBoxEx1)->maxVisibleItems(), 8);
    QStringList menus;
    QMenuBar* bar = named<QMenuBar>("MainMenu1");
    ASSERT_EQ(bar, window_->menuBar());
    // Each menu's title is followed by its items, so the list reads File, its three items, then
    // Help and its two items; every top-level action is expected to carry a menu.
    for (QAction* action : bar->actions()) {
        menus << action->text();
        for (QAction* item : action->menu()->actions()) menus << item->text();
    }
    EXPECT_EQ(menus, (QStringList{"File", "Generate", "Plot", "Exit", "Help", "Help", "About"}));
}

// Every control is drawn where the one layout table puts it.
TEST_F(GuiTest, EveryWidgetSitsWhereTheLayoutTablePutsIt) {
    // Placements name their control by string, so controls are indexed by name first; a placement
    // naming no control fails the ASSERT.
    std::map<std::string_view, Control*> byName;
    for (Control* control : form_->controls()) byName[control->name()] = control;
    for (const Placement& placement : windowLayout()) {
        const Bounds& b = placement.bounds;
        ASSERT_TRUE(byName.count(placement.control)) << placement.control;
        EXPECT_EQ(window_->widgetOf(*byName[placement.control])->geometry(),
                  QRect(b.left, b.top, b.width, b.height))
            << placement.control;
    }
}

TEST_F(GuiTest, TypingIntoAnEditReachesItsHandlerAndTheCorrectionComesBack) {
    QLineEdit* nax = widget<QLineEdit>(form_->Edit6);
    nax->selectAll();
    // The keys replace the selected text one by one. The model's correction is written back into
    // the widget, so both end at "1" rather than holding 1.5.
    QTest::keyClicks(nax, "1.5");
    EXPECT_EQ(form_->Edit6.text(), "1");
    EXPECT_EQ(nax->text(), "1");
    QLineEdit* gx = widget<QLineEdit>(form_->Edit7);
    // end(false) moves the cursor to the end without selecting, so the "x" is appended to the
    // shown "60" and the handler rejects "60x".
    gx->end(false);
    QTest::keyClicks(gx, "x");
    EXPECT_EQ(boxes_.take(),
              (std::vector<ShownBox>{
                  {"error", "Lumiva LED 4", "'60x' is not a valid floating point value."}}));
}

TEST_F(GuiTest, EachKindOfBindingCarriesTheUsersInput) {
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<bool()> holds;
    };
    // All cases run in order on the same window and model, so each sees what earlier cases left.
    // The chart double click, which hides START, comes after every case that uses other widgets.
    const Case cases[] = {
        {"check box exclusion",
         [&] {
             QTest::mouseClick(widget<QCheckBox>(form_->CheckBox4), Qt::LeftButton);
             // Checking CheckBox7 must clear the already checked CheckBox4 in both the model and
             // its widget.
             QTest::mouseClick(widget<QCheckBox>(form_->CheckBox7), Qt::LeftButton);
         },
         [&] {
             return form_->CheckBox7.checked() && !form_->CheckBox4.checked() &&
                    !widget<QCheckBox>(form_->CheckBox4)->isChecked();
         }},
        {"locked box",
         [&] { QTest::mouseClick(widget<QCheckBox>(form_->CheckBox3), Qt::LeftButton); },
         [&] { return widget<QCheckBox>(form_->CheckBox3)->isChecked(); }},
        {"radio group",
         [&] { QTest::mouseClick(named<QRadioButton>("RadioGroup1_1"), Qt::LeftButton); },
         [&] {
             // Item 1 of RadioGroup1 is the elliptical shape, and picking it retitles Label32.
             return form_->RadioGroup1.itemIndex() == shapeItem::kElliptical &&
                    widget<QLabel>(form_->Label32)->text() == "X Diameter";
         }},
        {"type switch",
         [&] { QTest::mouseClick(named<QRadioButton>("RadioGroup2_3"), Qt::LeftButton); },
         [&] {
             // Item 3 of RadioGroup2 shows Edit7 and rewrites Edit6 to 0.9999.
             return widget<QLineEdit>(form_->Edit7)->isVisible() &&
                    widget<QLineEdit>(form_->Edit6)->text() == "0.9999";
         }},
        {"spin steps", [&] { widget<QAbstractSpinBox>(form_->CSpinEdit3)->stepUp(); },
         [&] {
             // 10005 rays take 1 ms: the seconds' start text "1" becomes "0".
             return form_->CSpinEdit3.text() == "10005" &&
                    widget<QLabel>(form_->Label15)->text() == "0";
         }},
        {"spin typing and focus loss",
         [&] {
             auto* spin = widget<QAbstractSpinBox>(form_->CSpinEdit3);
             // The window must be active and the spin box focused for the typed key to reach it;
             // selectAll makes "0" replace the whole value.
             QApplication::setActiveWindow(window_.get());
             spin->setFocus();
             spin->selectAll();
             QTest::keyClicks(spin, "0");
             // Losing focus commits the typed text; the model turns the 0 into 1 and the widget
             // shows the corrected value.
             spin->clearFocus();
         },
         [&] {
             return form_->CSpinEdit3.text() == "1" &&
                    widget<QAbstractSpinBox>(form_->CSpinEdit3)->text() == "1";
         }},
        {"picker", [&] { widget<QComboBox>(form_->ComboBoxEx3)->setEditText("s.spa "); },
         [&] {
             // The trailing space is kept as typed, so the file cannot be opened and exactly one
             // error box appears, while Label24 still reads Spatial Distributions.
             return form_->ComboBoxEx3.text() == "s.spa " &&
                    widget<QLabel>(form_->Label24)->text() == "Spatial Distributions" &&
                    boxes_.take() ==
                        std::vector<ShownBox>{{"error", "Lumiva LED 4", "Cannot open file s.spa "}};
         }},
        {"chart double click",
         [&] { QTest::mouseDClick(widget<QChartView>(form_->Chart1)->viewport(), Qt::LeftButton); },
         [&] {
             // Enlarged, the chart covers the whole 699 by 449 client area and START is hidden.
             return form_->Chart1.aligned() && !widget<QPushButton>(form_->Button2)->isVisible() &&
                    window_->widgetOf(form_->Chart1)->geometry() == QRect(0, 0, 699, 449);
         }},
        {"about", [&] { window_->findChild<QAction*>("About1")->trigger(); },
         [&] { return boxes_.take().size() == 1; }},
    };
    for (const Case& c : cases) {
        c.act();
        // A failing case is reported by name, and the remaining cases still run.
        EXPECT_TRUE(c.holds()) << c.name;
    }
}

// Each group's radio items lie one below the other inside its frame, under its title,
// each high enough for its circle, so no two circles or texts overlap.
TEST_F(GuiTest, RadioItemsOfEveryGroupDoNotOverlap) {
    for (const RadioGroup* group :
         {&form_->RadioGroup1, &form_->RadioGroup2, &form_->RadioGroup3, &form_->RadioGroup4,
          &form_->RadioGroup5, &form_->RadioGroup6, &form_->RadioGroup7}) {
        QGroupBox* box = widget<QGroupBox>(*group);
        // Each item must be at least as tall as the style's radio circle and start below a line of
        // the box's title font.
        const int circle = box->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight);
        const int titleLine = QFontMetrics(box->font()).height();
        std::vector<QRect> items;
        for (std::size_t i = 0; i < group->items().size(); ++i) {
            const std::string name = group->name() + "_" + std::to_string(i);
            QRadioButton* button = named<QRadioButton>(name.c_str());
            ASSERT_NE(button, nullptr);
            const QRect r = button->geometry();
            EXPECT_EQ(button->text().toStdString(), group->items()[i]);
            EXPECT_TRUE(box->rect().contains(r)) << name;
            EXPECT_GE(r.top(), titleLine) << name << ": on the title";
            EXPECT_GE(r.height(), circle) << name << ": the circle is cut";
            // Each item is compared with every earlier item of the same group, so any overlapping
            // pair is caught once.
            for (const QRect& other : items) EXPECT_FALSE(r.intersects(other)) << name;
            items.push_back(r);
        }
    }
}

// The pickers complete nothing: typing a prefix of a listed file previews that prefix and
// nothing else.
TEST_F(GuiTest, TypingAPrefixIntoAPickerPreviewsOnlyThatText) {
    QComboBox* picker = widget<QComboBox>(form_->ComboBoxEx2);
    ASSERT_GE(picker->findText("x.ang"), 0);
    // Keys reach the editable combo's line edit only if its window is active and the combo has
    // focus.
    QApplication::setActiveWindow(window_.get());
    picker->setFocus();
    picker->lineEdit()->selectAll();
    QTest::keyClicks(picker, "x");
    // One box for "x" alone shows that no completion to x.ang was previewed after the key.
    EXPECT_EQ(boxes_.take(),
              (std::vector<ShownBox>{{"error", "Lumiva LED 4", "Cannot open file x."}}));
    EXPECT_EQ(form_->ComboBoxEx2.text(), "x");
    EXPECT_EQ(picker->currentText(), "x");
}

// A text set from code shows its beginning, however long it is.
TEST_F(GuiTest, EditsSetFromCodeShowTheBeginningOfTheirText) {
    widget<QComboBox>(form_->ComboBoxEx2)->setEditText("y.ang");
    ASSERT_EQ(form_->Edit6.text(), "0.984808");
    form_->Edit4.setText(
        "/a/rather/long/path/to/a/folder/of/ray/sets/for/the/optical/design/ray.dat");
    for (const Edit* edit : {&form_->Edit6, &form_->Edit4}) {
        const QLineEdit* shown = widget<QLineEdit>(*edit);
        EXPECT_EQ(shown->text().toStdString(), edit->text());
        // Cursor position 0 means the line edit shows the start of the text; with the cursor at
        // the end, a long path would scroll its beginning out of view.
        EXPECT_EQ(shown->cursorPosition(), 0) << edit->name();
    }
}

// The chart's cream background reaches every edge of its bounds, at normal size and
// enlarged: no inset, no rounded corners.
TEST_F(GuiTest, TheChartBackgroundFillsItsBounds) {
    const Rgb c = form_->Chart1.background();
    const QColor cream(c.red, c.green, c.blue);
    for (int enlarged = 0; enlarged < 2; ++enlarged) {
        // The second pass enlarges the chart by calling the model's doubleClick directly, with no
        // mouse event.
        if (enlarged) form_->Chart1.doubleClick();
        QWidget* chart = window_->widgetOf(form_->Chart1);
        // grab renders the widget itself, so the image's edges are exactly the widget's bounds, as
        // the size check then confirms.
        const QImage image = chart->grab().toImage();
        ASSERT_EQ(image.size(), chart->size());
        const int w = image.width() - 1, h = image.height() - 1;
        // The four corners and the four edge midpoints, w and h being the last column and row.
        const QPoint edges[] = {{0, 0},     {w, 0},     {0, h},     {w, h},
                                {w / 2, 0}, {w / 2, h}, {0, h / 2}, {w, h / 2}};
        for (const QPoint& p : edges)
            EXPECT_EQ(image.pixelColor(p), cream)
                << (enlarged ? "enlarged " : "") << p.x() << "," << p.y();
    }
}

TEST_F(GuiTest, StartThroughTheWindowWritesTheFileAndReturnsToIdle) {
    // START runs to the end within the click, so all its boxes are collected before the click
    // returns.
    QTest::mouseClick(widget<QPushButton>(form_->Button2), Qt::LeftButton);
    const std::vector<ShownBox> shown = boxes_.take();
    ASSERT_EQ(shown.size(), 3u);
    // The third box announces success, after the two before it.
    EXPECT_EQ(shown[2].text, "Rayset ray.dat created succesfully!!!");
    std::ifstream in("ray.dat", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str().substr(0, 5), "5 4\r\n");
    // Back to idle: START is shown again, the progress gauge hidden and the status label emptied.
    EXPECT_TRUE(widget<QPushButton>(form_->Button2)->isVisible());
    EXPECT_FALSE(widget<QProgressBar>(form_->CGauge3)->isVisible());
    EXPECT_EQ(widget<QLabel>(form_->Label21)->text(), "");
}

// The one path box on the screen is the chosen format's, and what the user types into it
// is the file START writes; the configured file of that format is left alone.
TEST_F(GuiTest, TheShownPathBoxFollowsTheFormatAndNamesTheFileWritten) {
    struct Case {
        const char* button;  // the format's radio item
        const Edit* box;     // the model's edit it shows
        const char* typed;
        const char* header;  // how the format's header begins for 5 rays
        const char* configured;
    };
    const Case cases[] = {
        {"RadioGroup5_0", &form_->Edit3, "mine.txt", "!!", "ray1.txt"},
        {"RadioGroup5_1", &form_->Edit4, "mine.dat", "5 4\r\n", "ray.dat"},
    };
    // The path boxes are searched only among the output panel's children.
    QWidget* output = window_->widgetOf(form_->Panel6);
    for (const Case& c : cases) {
        // The configured file is filled with a marker first, so the final check proves START left
        // it untouched.
        write(c.configured, "configured");
        QTest::mouseClick(named<QRadioButton>(c.button), Qt::LeftButton);
        QLineEdit* shown = nullptr;
        for (QLineEdit* edit : output->findChildren<QLineEdit*>())
            if (edit->isVisible()) {
                // At most one of the panel's line edits may be visible for the chosen format.
                ASSERT_EQ(shown, nullptr) << c.button << ": two path boxes are shown";
                shown = edit;
            }
        ASSERT_EQ(shown, window_->widgetOf(*c.box)) << c.button;
        shown->selectAll();
        QTest::keyClicks(shown, c.typed);
        EXPECT_EQ(c.box->text(), c.typed);
        QTest::mouseClick(widget<QPushButton>(form_->Button2), Qt::LeftButton);
        const std::vector<ShownBox> boxes = boxes_.take();
        ASSERT_EQ(boxes.size(), 3u) << c.button;
        EXPECT_EQ(boxes[2].text, std::string("Rayset ") + c.typed + " created succesfully!!!");
        // rfind with position 0 only matches at the start, so this checks that the file begins
        // with the format's header.
        EXPECT_EQ(test::slurp(c.typed).rfind(c.header, 0), 0u) << c.typed;
        EXPECT_EQ(test::slurp(c.configured), "configured") << c.configured;
    }
}

TEST_F(GuiTest, AFailedStartShowsTheErrorDialog) {
    QLineEdit* size = widget<QLineEdit>(form_->Edit9);
    size->selectAll();
    // "wide" is not a number, so START fails; its third box is the error, and START is shown again
    // afterwards.
    QTest::keyClicks(size, "wide");
    QTest::mouseClick(widget<QPushButton>(form_->Button2), Qt::LeftButton);
    const std::vector<ShownBox> shown = boxes_.take();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2],
              (ShownBox{"error", "Lumiva LED 4", "'wide' is not a valid floating point value."}));
    EXPECT_TRUE(widget<QPushButton>(form_->Button2)->isVisible());
}

}  // namespace
}  // namespace lumiva

int main(int argc, char** argv) {
    // Set unconditionally, so these tests use the offscreen platform even when a display is
    // available.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
