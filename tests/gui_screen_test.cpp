// The window as the screen shows it, read back from the screen's pixels after the window
// has painted itself: after a preview the chart looks exactly like the same chart freshly
// shown, its background reaches every edge of its bounds, and an edit whose text was set
// from code shows the beginning of that text. `make try-window` runs these under a virtual
// X display; they run under the offscreen platform as well.

#include <gtest/gtest.h>

#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <fstream>
#include <functional>
#include <memory>

#include "app/unit1.h"
#include "generation/sobol.h"
#include "gui/main_window.h"
#include "scripted_boxes.h"
#include "test_files.h"

namespace lumiva {
namespace {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<test::WorkingFolder>();
        write("y.ang", "0 10 20 30 40 50 60 70 80 90 \r\n\r\n100 98 94 87 77 64 50 34 17 0 \r\n");
        write("x.ang", "0 15 30 45 60 \r\n\r\n100 90 60 20 0 \r\n");
        // Wide and negative abscissae and values far from the angular ones: every axis
        // label changes, and most get wider or narrower.
        write("s.spa", "-12.5 -7 0 7 12.5 \r\n\r\n1250 3 80 9999 0.5 \r\n");
        write("lumiva.cfg",
              "ray1.txt\r\nray.dat\r\ny.ang\r\nx.ang\r\n5\r\n3500\r\n\r\n\r\n360\r\n\r\n"
              "0.7\r\n\r\n0.5\r\n1\r\n2\r\ns.spa\r\ns.spa\r\n");
    }
    void TearDown() override {
        close();
        folder_.reset();
    }
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }

    // Shows the window; `beforeShown` acts on the model before there is a window.
    void open(const std::function<void(TForm1&)>& beforeShown = {}) {
        FormEnvironment env;
        env.boxes = &boxes_;
        env.clock = [] { return 42u; };
        form_ = std::make_unique<TForm1>(env);
        form_->dispatch([this] { form_->FormCreate(); });
        if (beforeShown) form_->dispatch([&] { beforeShown(*form_); });
        window_ = std::make_unique<MainWindow>(*form_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        settle();
    }
    void close() {
        window_.reset();
        form_.reset();
        QApplication::processEvents();
    }
    // Lets the window paint whatever it still has to paint.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTest::qWait(60);
        }
    }
    // The user picks a file by typing its name into the picker.
    void pick(ComboBox& picker, const char* file) {
        auto* combo = dynamic_cast<QComboBox*>(window_->widgetOf(picker));
        ASSERT_NE(combo, nullptr);
        combo->setEditText(file);
        settle();
    }
    // What the screen shows of a widget.
    static QImage onScreen(const QWidget* widget) {
        const QPoint at = widget->mapToGlobal(QPoint(0, 0));
        return widget->screen()
            ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage chartOnScreen() { return onScreen(window_->widgetOf(form_->Chart1)); }

    ScriptedBoxes boxes_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<test::WorkingFolder> folder_;
};

// Old axis labels must not stay behind the new ones: after a preview the chart looks
// exactly like a chart first shown with the same two series.
TEST_F(ScreenTest, APreviewLooksLikeTheSameChartFreshlyShown) {
    struct Case {
        const char* name;
        ComboBox TForm1::*before;  // a preview before the last one, if any
        const char* beforeFile;
        ComboBox TForm1::*last;
        const char* lastFile;
    };
    const Case cases[] = {
        {"first preview", nullptr, nullptr, &TForm1::ComboBoxEx1, "x.ang"},
        {"angular after spatial", &TForm1::ComboBoxEx3, "s.spa", &TForm1::ComboBoxEx1, "y.ang"},
        {"spatial after angular", &TForm1::ComboBoxEx2, "x.ang", &TForm1::ComboBoxEx4, "s.spa"},
    };
    for (const Case& c : cases) {
        open();
        if (c.before) pick((*form_).*c.before, c.beforeFile);
        pick((*form_).*c.last, c.lastFile);
        const QImage shown = chartOnScreen();
        close();
        open([&](TForm1& form) { (form.*c.last).userChange(c.lastFile); });
        const QImage fresh = chartOnScreen();
        close();
        ASSERT_FALSE(fresh.isNull()) << c.name;
        EXPECT_TRUE(shown == fresh) << c.name << ": the chart differs from a fresh one";
    }
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(ScreenTest, TheChartBackgroundReachesEveryEdge) {
    open();
    pick(form_->ComboBoxEx1, "y.ang");
    const Rgb c = form_->Chart1.background();
    const QColor cream(c.red, c.green, c.blue);
    for (const char* state : {"normal", "enlarged"}) {
        const QImage image = chartOnScreen();
        ASSERT_FALSE(image.isNull()) << state;
        const int w = image.width() - 1, h = image.height() - 1;
        const QPoint edges[] = {{0, 0},     {w, 0},     {0, h},     {w, h},
                                {w / 2, 0}, {w / 2, h}, {0, h / 2}, {w, h / 2}};
        for (const QPoint& p : edges)
            EXPECT_EQ(image.pixelColor(p), cream) << state << " " << p.x() << "," << p.y();
        if (form_->Chart1.aligned()) break;
        QTest::mouseDClick(dynamic_cast<QChartView*>(window_->widgetOf(form_->Chart1))->viewport(),
                           Qt::LeftButton);
        settle();
        ASSERT_TRUE(form_->Chart1.aligned());
        EXPECT_NE(chartOnScreen().size(), image.size());
    }
}

// Inside a line edit's frame (3 pixels, with what lies around shining through its rounded
// corners), the last column of ink of an edit that shows a single glyph.
constexpr int kInsideFrame = 3;
int glyphEnd(const QImage& glyphOnly, QColor base) {
    int last = -1;
    for (int x = kInsideFrame; x < glyphOnly.width() - kInsideFrame; ++x)
        for (int y = kInsideFrame; y < glyphOnly.height() - kInsideFrame; ++y)
            if (glyphOnly.pixelColor(x, y) != base) last = x;
    return last;
}

TEST_F(ScreenTest, AnApertureSetByAPickerShowsItsLeadingZero) {
    open();
    QLineEdit* nax = dynamic_cast<QLineEdit*>(window_->widgetOf(form_->Edit6));
    ASSERT_NE(nax, nullptr);
    // An edit beside it, of the same kind and size, that shows the first glyph alone.
    QLineEdit zero("0", nax->parentWidget());
    zero.setGeometry(nax->geometry().translated(0, 120));
    zero.show();
    zero.raise();
    const std::string longText = "0.98480775301220805936674302458952";
    for (const char* how : {"picked", "long"}) {
        if (std::string(how) == "picked") {
            pick(form_->ComboBoxEx2, "y.ang");
            EXPECT_EQ(form_->Edit6.text(), "0.984808");
        } else {
            form_->Edit6.setText(longText);
            settle();
            ASSERT_GT(nax->fontMetrics().horizontalAdvance(nax->text()), nax->width());
        }
        const QImage shown = onScreen(nax);
        const QImage expected = onScreen(&zero);
        const int end = glyphEnd(expected, nax->palette().color(QPalette::Base));
        ASSERT_GT(end, kInsideFrame) << "no glyph drawn";
        for (int x = kInsideFrame; x <= end; ++x)
            for (int y = kInsideFrame; y < expected.height() - kInsideFrame; ++y)
                ASSERT_EQ(shown.pixelColor(x, y), expected.pixelColor(x, y))
                    << how << ": the first glyph is not \"0\" (column " << x << ")";
    }
}

}  // namespace
}  // namespace lumiva

int main(int argc, char** argv) {
    // Without a display, and with no platform chosen, the offscreen one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window's own font, as the program sets it.
    QFont font("Sans Serif");
    font.setPixelSize(11);
    QApplication::setFont(font);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
