#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "app/layout.h"
#include "app/radio_items.h"
#include "app/unit1.h"
#include "base/failure.h"
#include "base/number_text.h"
#include "cli/cli_options.h"
#include "generation/sobol.h"
#include "scripted_boxes.h"
#include "settings/run_estimates.h"
#include "test_files.h"

namespace lumiva {
namespace {

namespace fs = std::filesystem;

using test::slurp;

// A temporary working folder that is the current folder while the test runs.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<test::WorkingFolder>();
        write("lumiva.cfg", config(sampleConfig()));
    }
    void TearDown() override { folder_.reset(); }

    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string config(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        return text;
    }
    static std::vector<std::string> sampleConfig() {
        return {"ray1.txt", "ray.dat", "",  "",  "30000", "3500",  "x", "x", "360",
                "x",        "0",       "x", "0", "0.001", "0.001", "",  ""};
    }

    // Creates the window and runs FormCreate as start-up does.
    std::unique_ptr<TForm1> start(char separator = '.') {
        FormEnvironment env;
        env.boxes = &boxes_;
        env.decimalSeparator = separator;
        env.clock = [] { return 1234567u; };
        env.close = [this] { ++closes_; };
        auto form = std::make_unique<TForm1>(env);
        form->dispatch([&] { form->FormCreate(); });
        return form;
    }

    ScriptedBoxes boxes_;
    int closes_ = 0;
    std::unique_ptr<test::WorkingFolder> folder_;
};

using Boxes = std::vector<ShownBox>;

TEST_F(FormTest, StartsWithTheDesignedControls) {
    FormEnvironment env;
    env.boxes = &boxes_;
    TForm1 form(env);
    struct Expect {
        Control* control;
        const char* caption;
        bool visible;
        bool enabled;
    };
    const Expect table[] = {
        {&form.GroupBox1, "Angular Data", true, true},
        {&form.GroupBox2, "Spatial Data", true, true},
        {&form.RadioGroup5, "Rayset Format", true, true},
        {&form.Button2, "START", true, true},
        {&form.Label27, "NAx", true, true},
        {&form.Label11, "Gx", false, true},
        {&form.Edit7, "", false, true},
        {&form.Label8, "Angular Extent About Z", true, true},
        {&form.CheckBox5, "Emit only within +/- 90 degrees", true, true},
        {&form.CheckBox3, "Symmetrical", true, true},
        {&form.Label32, "X Size", true, true},
        {&form.Label33, "Balance", false, true},
        {&form.CSpinEdit6, "", false, true},
        {&form.Edit13, "", false, true},
        {&form.RadioGroup3, "Form of Source", true, false},
        {&form.RadioGroup7, "Type", true, false},
        {&form.Label19, "Gx", false, true},
        {&form.CheckBox2, "Consider Source Flux :", true, false},
        {&form.CSpinEdit5, "", true, false},
        {&form.Label4, "Path for Saving Source File:", true, true},
        {&form.Edit4, "", true, true},
        {&form.Edit3, "", false, true},
        {&form.CGauge1, "", false, true},
        {&form.Label20, "Obtained Flux, Watt:", true, true},
        {&form.Label9, "Size of Source File, Mb: ", true, true},
        {&form.Label10, "2", true, true},
        {&form.Label13, "0", true, true},
        {&form.Label15, "1", true, true},
        {&form.Label12, "Generation Time ~ ", true, true},
        {&form.Label24, "vvv", true, true},
        {&form.Label36, "%", true, true},
        {&form.Series1, "Y distribution", true, true},
        {&form.Series2, "X Distribution", true, true},
        {&form.FileListBox1, "", false, true},
        {&form.Notyfy1, "Plot", true, true},
    };
    for (const Expect& e : table) {
        EXPECT_EQ(e.control->caption(), e.caption) << e.control->name();
        EXPECT_EQ(e.control->visible(), e.visible) << e.control->name();
        EXPECT_EQ(e.control->enabled(), e.enabled) << e.control->name();
    }
    EXPECT_EQ(form.Caption, "Lumiva LED");
    EXPECT_EQ(form.WindowBounds, (Bounds{304, 285, 699, 449}));
    EXPECT_EQ(form.Chart1.bounds(), (Bounds{414, 192, 283, 257}));
    EXPECT_EQ(form.Button2.bounds(), (Bounds{544, 72, 153, 62}));
    EXPECT_EQ(form.CGauge3.bounds(), (Bounds{544, 116, 145, 17}));
    EXPECT_EQ(form.Edit6.text(), "0");
    EXPECT_EQ(form.Edit9.text(), "0.001");
    EXPECT_EQ(form.Edit4.text(), "D:\\Program files\\ZEMAX\\Objects\\ray.dat");
    EXPECT_EQ(form.Edit3.text(), "C:\\ray1.txt");
    EXPECT_EQ(form.CSpinEdit3.text(), "30000");
    EXPECT_EQ(form.CSpinEdit3.increment(), 10000);
    EXPECT_EQ(form.CSpinEdit5.text(), "3500");
    EXPECT_FALSE(form.CSpinEdit6.editorEnabled());
    EXPECT_EQ(form.RadioGroup2.itemIndex(), 2);
    EXPECT_EQ(form.RadioGroup4.itemIndex(), 1);
    EXPECT_EQ(form.RadioGroup6.itemIndex(), 1);
    EXPECT_EQ(form.RadioGroup5.itemIndex(), 1);
    EXPECT_EQ(form.RadioGroup7.itemIndex(), 1);
    EXPECT_TRUE(form.CheckBox3.checked());
    EXPECT_TRUE(boxes_.shown.empty());
}

// The layout table and the window's controls name each other: every control drawn at a
// place of its own has one, and every place belongs to a control.
TEST_F(FormTest, EveryPlacedControlTakesItsBoundsFromTheLayoutTable) {
    FormEnvironment env;
    env.boxes = &boxes_;
    TForm1 form(env);
    std::set<std::string_view> placed;
    for (const Placement& placement : windowLayout()) {
        EXPECT_TRUE(placed.insert(placement.control).second) << "twice: " << placement.control;
    }
    for (Control* control : form.controls()) {
        const bool unplaced =
            dynamic_cast<MainMenu*>(control) || dynamic_cast<MenuItem*>(control) ||
            dynamic_cast<LineSeries*>(control) || dynamic_cast<FileListBox*>(control);
        EXPECT_EQ(placed.erase(control->name()), unplaced ? 0u : 1u) << control->name();
        if (!unplaced) {
            EXPECT_EQ(control->bounds(), designedBounds(control->name())) << control->name();
        }
    }
    EXPECT_TRUE(placed.empty()) << "a place without a control: " << *placed.begin();
}

// Every radio group's items lie one below the other inside the group, under its caption,
// each high enough for its circle (13 pixels at the window's 11-pixel font, whose lines
// are 13 high), whatever the group's size.
TEST_F(FormTest, RadioItemsAreSpreadOverTheirGroupWithoutOverlapping) {
    FormEnvironment env;
    env.boxes = &boxes_;
    TForm1 form(env);
    const int caption = 13;
    for (const RadioGroup* group :
         {&form.RadioGroup1, &form.RadioGroup2, &form.RadioGroup3, &form.RadioGroup4,
          &form.RadioGroup5, &form.RadioGroup6, &form.RadioGroup7}) {
        const Bounds& g = group->bounds();
        const std::vector<Bounds> places = radioItemPlaces(g, group->items().size(), caption);
        ASSERT_EQ(places.size(), group->items().size()) << group->name();
        for (std::size_t i = 0; i < places.size(); ++i) {
            const Bounds& p = places[i];
            EXPECT_GE(p.height, caption) << group->name() << " item " << i;
            EXPECT_GT(p.top, caption) << group->name() << " item " << i;
            EXPECT_LE(p.top + p.height, g.height) << group->name() << " item " << i;
            EXPECT_LE(p.left + p.width, g.width) << group->name() << " item " << i;
            if (i > 0) {
                EXPECT_EQ(p.top, places[i - 1].top + places[i - 1].height)
                    << group->name() << " item " << i;
            }
        }
    }
    // 84 pixels, 4 items: (84 - 13 - 5) / 4 = 16 each, starting below the caption's line,
    // the 2 pixels left over split above and below.
    const std::vector<Bounds> type = radioItemPlaces({8, 14, 112, 84}, 4, 13);
    EXPECT_EQ(type.front(), (Bounds{8, 15, 100, 16}));
    EXPECT_EQ(type.back(), (Bounds{8, 63, 100, 16}));
    EXPECT_EQ(radioItemPlaces({0, 0, 100, 50}, 2, 13).back(), (Bounds{8, 30, 88, 16}));
}

TEST_F(FormTest, ConfigurationSetsEveryMappedControlAndFillsThePickers) {
    write("b.ang", "0 \r\n\r\n1 \r\n");
    write("A.ang", "0 \r\n\r\n1 \r\n");
    write("s.spa", "0 \r\n\r\n1 \r\n");
    write("lumiva.cfg",
          config({"t.txt", "z.dat", "A.ang", "gone.ang", "1000000", "1", "?", "?", "-5", "?", "5",
                  "?", "-", "0.5", "0.25", "s.spa", "none.spa", "line 18 is never read"}));
    auto form = start();
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(form->Edit3.text(), "t.txt");
    EXPECT_EQ(form->Edit4.text(), "z.dat");
    EXPECT_EQ(form->ComboBoxEx1.text(), "A.ang");
    EXPECT_EQ(form->ComboBoxEx2.text(), "gone.ang");
    EXPECT_EQ(form->CSpinEdit3.text(), "1000000");
    EXPECT_EQ(form->CSpinEdit5.text(), "5");
    EXPECT_EQ(form->CSpinEdit4.text(), "0");
    EXPECT_EQ(form->Edit6.text(), "1");
    EXPECT_EQ(form->Edit8.text(), "0");
    EXPECT_EQ(form->Edit9.text(), "0.5");
    EXPECT_EQ(form->Edit10.text(), "0.25");
    EXPECT_EQ(form->ComboBoxEx3.text(), "s.spa");
    EXPECT_EQ(form->ComboBoxEx4.text(), "none.spa");
    EXPECT_EQ(form->Label10.caption(), "94");
    EXPECT_EQ(form->Label13.caption(), "0");
    EXPECT_EQ(form->Label15.caption(), "0");
    const std::vector<std::string> angular = {"A.ang", "b.ang"};
    EXPECT_EQ(form->ComboBoxEx1.items(), angular);
    EXPECT_EQ(form->ComboBoxEx2.items(), angular);
    EXPECT_EQ(form->ComboBoxEx4.items(), std::vector<std::string>{"s.spa"});
    // Setting a picker's text reads and draws nothing.
    EXPECT_EQ(form->Label24.caption(), "vvv");
}

struct LoadCase {
    const char* name;
    std::size_t line;  // 0: cut the file after 10 lines; 99: no file at all
    std::string text;
    std::vector<ShownBox> boxes;
    std::string edit6;    // Edit6 after the load
    std::string spin3;    // CSpinEdit3 after the load
    std::string label15;  // the seconds estimate after the load
    bool listsFilled;
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class ConfigurationLoad : public FormTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ConfigurationLoad, StopsWhereTheFileFails) {
    const LoadCase& c = GetParam();
    write("x.ang", "0 \r\n\r\n1 \r\n");
    std::vector<std::string> lines = sampleConfig();
    lines[10] = "0.5";  // line 11
    if (c.line == 0) lines.resize(10);
    if (c.line > 0 && c.line < 99) lines[c.line - 1] = c.text;
    if (c.line == 99)
        fs::remove("lumiva.cfg");
    else
        write("lumiva.cfg", config(lines));
    auto form = start();
    EXPECT_EQ(boxes_.shown, c.boxes);
    EXPECT_EQ(form->Edit6.text(), c.edit6);
    EXPECT_EQ(form->CSpinEdit3.text(), c.spin3);
    EXPECT_EQ(form->Label15.caption(), c.label15);
    EXPECT_EQ(form->ComboBoxEx1.items().size(), c.listsFilled ? 1u : 0u);
}

const std::string kTitle = "Lumiva LED 4";

INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigurationLoad,
    ::testing::Values(LoadCase{"complete", 5, "30000", {}, "0.5", "30000", "1", true},
                      LoadCase{"ten_lines",
                               0,
                               "",
                               {{"error", kTitle, "List index out of bounds (10)"}},
                               "0",
                               "30000",
                               "1",
                               false},
                      LoadCase{"missing",
                               99,
                               "",
                               {{"error", kTitle, "Cannot open file lumiva.cfg."}},
                               "0",
                               "30000",
                               "1",
                               false},
                      LoadCase{
                          "rays_clamped", 5, "2000000000", {}, "0.5", "1000000000", "40", true},
                      LoadCase{"leading_blank", 5, " 250", {}, "0.5", "250", "0", true},
                      LoadCase{"trailing_blank",
                               5,
                               "250 ",
                               {{"error", kTitle, "'250 ' is not a valid integer value."}},
                               "0",
                               "30000",
                               "1",
                               false},
                      LoadCase{"empty_extent",
                               9,
                               "",
                               {{"error", kTitle, "'' is not a valid integer value."}},
                               "0",
                               "30000",
                               "1",
                               false},
                      LoadCase{"empty_aperture", 11, "", {}, "", "30000", "1", false},
                      LoadCase{"bad_aperture",
                               11,
                               "0,5",
                               {{"error", kTitle, "'0,5' is not a valid floating point value."}},
                               "0,5",
                               "30000",
                               "1",
                               false},
                      LoadCase{"negative_half", 11, "-0.5", {}, "0", "30000", "1", true},
                      LoadCase{"lone_minus", 11, "-", {}, "0", "30000", "1", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, ConfigurationInACommaRegionRejectsAPointAndStops) {
    std::vector<std::string> lines = sampleConfig();
    lines[10] = "0.5";
    lines[13] = "7";  // line 14, never reached
    write("lumiva.cfg", config(lines));
    auto form = start(',');
    EXPECT_EQ(boxes_.shown,
              (Boxes{{"error", kTitle, "'0.5' is not a valid floating point value."}}));
    EXPECT_EQ(form->Edit6.text(), "0.5");
    EXPECT_EQ(form->Edit9.text(), "0,001");  // the start value, as a comma region writes it
}

TEST_F(FormTest, EstimatesFollowTheNumberOfRays) {
    struct Case {
        const char* typed;
        const char* size;
        const char* minutes;
        const char* seconds;
    };
    // 94 bytes and 0.1 microseconds a ray.
    const Case cases[] = {{"30000", "2", "0", "0"},         {"1000000", "94", "0", "0"},
                          {"20000000", "1880", "0", "2"},   {"1", "0", "0", "0"},
                          {"100000", "9", "0", "0"},        {"1000000000", "94000", "1", "40"},
                          {"600000000", "56400", "1", "0"}, {"abc", "0", "0", "0"}};
    auto form = start();
    for (const Case& c : cases) {
        form->CSpinEdit3.setText("5");
        form->CSpinEdit3.setText(c.typed);
        EXPECT_EQ(form->Label10.caption(), c.size) << c.typed;
        EXPECT_EQ(form->Label13.caption(), c.minutes) << c.typed;
        EXPECT_EQ(form->Label15.caption(), c.seconds) << c.typed;
    }
    EXPECT_EQ(form->CSpinEdit3.text(), "1");  // "abc" read as the minimum
}

TEST_F(FormTest, InterlocksKeepTheirControlsConsistent) {
    auto form = start();
    form->CheckBox4.click();
    form->CheckBox7.click();
    EXPECT_TRUE(form->CheckBox7.checked());
    EXPECT_FALSE(form->CheckBox4.checked());
    form->CheckBox4.click();
    EXPECT_TRUE(form->CheckBox4.checked());
    EXPECT_FALSE(form->CheckBox7.checked());

    form->CheckBox3.click();
    EXPECT_TRUE(form->CheckBox3.checked());
    form->CheckBox5.click();
    EXPECT_FALSE(form->CheckBox5.checked());

    form->RadioGroup1.select(
        shapeItem::kRectangular);  // no change: the labels keep their start texts
    EXPECT_EQ(form->Label32.caption(), "X Size");
    form->RadioGroup1.select(shapeItem::kElliptical);
    EXPECT_EQ(form->Label32.caption(), "X Diameter");
    EXPECT_EQ(form->Label25.caption(), "Y Diameter");
    form->RadioGroup1.select(shapeItem::kRectangular);
    EXPECT_EQ(form->Label32.caption(), "X Side");
    EXPECT_EQ(form->Label25.caption(), "Y Side");

    form->CheckBox6.click();
    EXPECT_TRUE(form->Label33.visible() && form->CSpinEdit6.visible() && form->Edit13.visible());
    form->CSpinEdit6.setValue(0);
    EXPECT_EQ(form->Edit13.text(), "100");
    form->CSpinEdit6.setValue(100);
    form->CSpinEdit6.stepUp();
    EXPECT_EQ(form->Edit13.text(), "0");
    form->CheckBox6.click();
    EXPECT_FALSE(form->Label33.visible() || form->CSpinEdit6.visible() || form->Edit13.visible());
    EXPECT_EQ(form->CSpinEdit6.text(), "100");

    form->CheckBox2Click();
    EXPECT_FALSE(form->CSpinEdit5.enabled());
    form->RadioGroup7Click();
    EXPECT_FALSE(form->Edit1.visible());
}

// One place shows the chosen format's path box; each box keeps its own text meanwhile.
TEST_F(FormTest, TheFormatChoiceShowsItsOwnPathBox) {
    auto form = start();
    ASSERT_EQ(form->Edit3.bounds(), form->Edit4.bounds());
    for (const int item :
         {formatItem::kTracePro, formatItem::kZemax, formatItem::kTracePro, formatItem::kZemax}) {
        form->RadioGroup5.select(item);
        const bool tracePro = item == formatItem::kTracePro;
        EXPECT_EQ(form->Edit3.visible(), tracePro) << item;
        EXPECT_EQ(form->Edit4.visible(), !tracePro) << item;
    }
    EXPECT_EQ(form->Edit3.text(), "ray1.txt");
    EXPECT_EQ(form->Edit4.text(), "ray.dat");
    EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(FormTest, ApertureEditsStayWithinTheirBounds) {
    struct Case {
        Edit TForm1::*edit;
        const char* typed;
        const char* left;
        std::vector<ShownBox> boxes;
    };
    const Case cases[] = {
        {&TForm1::Edit6, "1.5", "1", {}},
        {&TForm1::Edit6, "-", "0", {}},
        {&TForm1::Edit6, "1.00000001", "1.00000001", {}},
        {&TForm1::Edit8, "", "", {}},
        {&TForm1::Edit6,
         "abc",
         "abc",
         {{"error", kTitle, "'abc' is not a valid floating point value."}}},
        {&TForm1::Edit6, "+", "+", {{"error", kTitle, "'+' is not a valid floating point value."}}},
        {&TForm1::Edit14, "1000", "1000", {}},
        {&TForm1::Edit14, "1000.5", "1000", {}},
        {&TForm1::Edit15, "0", "0", {}},
        {&TForm1::Edit15, "-3", "0", {}},
    };
    auto form = start();
    for (const Case& c : cases) {
        Edit& edit = (*form).*c.edit;
        form->dispatch([&] { edit.setText(c.typed); });
        EXPECT_EQ(edit.text(), c.left) << c.typed;
        EXPECT_EQ(boxes_.take(), c.boxes) << c.typed;
    }
}

TEST_F(FormTest, WidthsDeriveTheApertures) {
    struct Case {
        const char* width;
        const char* widthLeft;
        const char* aperture;
    };
    const Case cases[] = {
        {"10", "10", "0.4147"},     {"20", "20", "0.7547"}, {"30", "30", "0.9588"},
        {"36.6", "36.6", "1.0000"}, {"37", "37", "0.9999"}, {"60", "60", "0.9999"},
        {"0.5", "1", "0.0427"},     {"-", "1", "0.0427"},   {"5000", "1000", "0.9999"}};
    auto form = start();
    for (const Case& c : cases) {
        form->Edit8.setText("0.5");
        form->dispatch([&] { form->Edit12.setText(c.width); });
        EXPECT_EQ(form->Edit12.text(), c.widthLeft) << c.width;
        EXPECT_EQ(form->Edit8.text(), c.aperture) << c.width;
        form->dispatch([&] { form->Edit7.setText(c.width); });
        EXPECT_EQ(form->Edit6.text(), c.aperture) << c.width;
    }
    EXPECT_TRUE(boxes_.shown.empty());
    // With a comma region the derived text uses the comma too.
    auto comma = start(',');
    comma->Edit7.setText("10");
    EXPECT_EQ(comma->Edit6.text(), "0,4147");
}

TEST_F(FormTest, TheTypeSwitchShowsTheGaussianEditsAndPresetsApertures) {
    auto form = start();
    form->Edit6.setText("0.3");
    form->RadioGroup2.select(typeItem::kLambertian);
    EXPECT_EQ(form->Edit6.text(), "0.3");
    form->RadioGroup2.select(typeItem::kGaussian);
    EXPECT_EQ(form->Edit6.text(), "0.9999");
    EXPECT_EQ(form->Edit8.text(), "0.9999");
    for (Control* c : {static_cast<Control*>(&form->Edit7), static_cast<Control*>(&form->Label30)})
        EXPECT_TRUE(c->visible()) << c->name();
    form->RadioGroup2.select(typeItem::kUserDefined);
    EXPECT_EQ(form->Edit6.text(), "0.99");
    EXPECT_EQ(form->Edit8.text(), "0.99");
    EXPECT_FALSE(form->Edit15.visible());
    form->RadioGroup2.select(typeItem::kUniform);
    EXPECT_FALSE(form->Edit7.visible());
    EXPECT_EQ(form->Edit6.text(), "0.99");
}

// In a comma region every number text the window writes into an edit itself (presets,
// start values, derived and estimated apertures) reads back: the same steps as in a point
// region leave the same texts with a comma, show no error, and give the same entries,
// estimates and ray set.
TEST_F(FormTest, InACommaRegionTheWindowsOwnTextsReadBack) {
    write("y.ang", "0 10 20 30 40 50 60 70 80 90 \r\n\r\n100 98 94 87 77 64 50 34 17 0 \r\n");
    write("x.ang", "0 15 30 45 60 \r\n\r\n100 90 60 20 0 \r\n");
    write("s.spa", "-1 0 1 \r\n\r\n100 100 100 \r\n");
    using EditTexts = std::vector<std::pair<Edit TForm1::*, const char*>>;
    struct Case {
        const char* name;
        std::function<void(TForm1&)> act;
        EditTexts commaTexts;
    };
    const auto pickFiles = [](TForm1& f) {
        f.ComboBoxEx1.setText("y.ang");
        f.ComboBoxEx2.setText("x.ang");
        f.ComboBoxEx3.setText("s.spa");
        f.ComboBoxEx4.setText("s.spa");
    };
    const Case cases[] = {
        {"start values", [](TForm1&) {}, {{&TForm1::Edit9, "0,001"}, {&TForm1::Edit10, "0,001"}}},
        {"Gaussian",
         [](TForm1& f) { f.RadioGroup2.select(typeItem::kGaussian); },
         {{&TForm1::Edit6, "0,9999"}, {&TForm1::Edit8, "0,9999"}}},
        {"User Defined",
         [](TForm1& f) {
             f.RadioGroup2.select(typeItem::kLambertian);
             f.RadioGroup2.select(typeItem::kUserDefined);
         },
         {{&TForm1::Edit6, "0,99"}, {&TForm1::Edit8, "0,99"}}},
        {"widths at and below the cap",
         [](TForm1& f) {
             f.RadioGroup2.select(typeItem::kGaussian);
             f.Edit7.setText("10");
             f.Edit12.setText("40");
         },
         {{&TForm1::Edit6, "0,4147"}, {&TForm1::Edit8, "0,9999"}}},
        {"picked angular file",
         [&](TForm1& f) {
             pickFiles(f);
             f.ComboBoxEx1.userChange("x.ang");
         },
         {{&TForm1::Edit8, "0,707107"}}},
        {"estimates", [](TForm1& f) { f.CSpinEdit3.setValue(20000000); }, {}},
        {"START with the start values",
         [&](TForm1& f) {
             pickFiles(f);
             f.Edit4.setText("ray.dat");
             f.CSpinEdit3.setValue(300);
             f.Button2.click();
         },
         {{&TForm1::Edit9, "0,001"}}},
    };
    struct Outcome {
        std::vector<std::string> edits, labels;
        Boxes boxes;
        std::optional<RunEntries> entries;
        std::string raySet;
    };
    const auto outcome = [&](const Case& c, char separator) {
        FormEnvironment env;
        env.boxes = &boxes_;
        env.decimalSeparator = separator;
        env.clock = [] { return 1234567u; };
        TForm1 form(env);  // without FormCreate: the start values stay
        form.dispatch([&] { c.act(form); });
        Outcome o;
        for (Edit* e : {&form.Edit6, &form.Edit8, &form.Edit7, &form.Edit12, &form.Edit14,
                        &form.Edit15, &form.Edit9, &form.Edit10})
            o.edits.push_back(e->text());
        for (Label* l : {&form.Label10, &form.Label13, &form.Label15})
            o.labels.push_back(l->caption());
        form.dispatch([&] { o.entries = form.entries(); });
        o.boxes = boxes_.take();
        o.raySet = slurp("ray.dat");
        fs::remove("ray.dat");
        if (separator == ',') {
            for (const auto& [edit, text] : c.commaTexts)
                EXPECT_EQ((form.*edit).text(), text) << c.name;
        }
        return o;
    };
    for (const Case& c : cases) {
        const Outcome point = outcome(c, '.');
        const Outcome comma = outcome(c, ',');
        for (const ShownBox& box : comma.boxes)
            EXPECT_NE(box.kind, "error") << c.name << ": " << box;
        EXPECT_EQ(comma.boxes, point.boxes) << c.name;
        for (std::size_t i = 0; i < point.edits.size(); ++i)
            EXPECT_EQ(comma.edits[i], withDecimalSeparator(point.edits[i], ',')) << c.name;
        EXPECT_EQ(comma.labels, point.labels) << c.name;
        ASSERT_TRUE(point.entries.has_value()) << c.name;
        EXPECT_EQ(comma.entries, point.entries) << c.name;
        EXPECT_TRUE(comma.raySet == point.raySet) << c.name << ": the ray sets differ";
    }
    EXPECT_EQ(outcome(cases[5], ',').labels, (std::vector<std::string>{"1880", "0", "2"}));
    EXPECT_EQ(outcome(cases[6], ',').raySet.substr(0, 7), "300 4\r\n");
}

TEST_F(FormTest, PickingAnAngularFilePlotsBothAndEstimatesItsAperture) {
    write("y.ang", "0 10 20 30 40 50 60 70 80 90 \r\n\r\n100 99 95 85 70 50 30 10 0.05 0 \r\n");
    write("x.ang", "30 0 10 20 \r\n\r\n10 100 50 20 \r\n");
    write("flat.ang", "0 10 20 \r\n\r\n100 100 100 \r\n");
    write("one.ang", "0 \r\n\r\n100 \r\n");
    write("neg.ang", "-10 0 10 \r\n\r\n100 0 0 \r\n");
    auto form = start();
    form->ComboBoxEx2.setText("x.ang");
    form->dispatch([&] { form->ComboBoxEx1.userChange("y.ang"); });
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(form->Label24.caption(), "Angular Distributions");
    ASSERT_EQ(form->Series1.points().size(), 9u);
    EXPECT_EQ(form->Series1.points().back().first, 80);  // the n-th pair is not drawn
    using Points = std::vector<LineSeries::Point>;
    EXPECT_EQ(form->Series2.points(), (Points{{0, 100}, {10, 50}, {30, 10}}));
    // The drop below 0.1 is at 80 degrees: the estimate is the sine of 70.
    EXPECT_EQ(form->Edit8.text(), "0.939693");
    EXPECT_EQ(form->Edit6.text(), "0");

    struct Case {
        const char* file;
        const char* aperture;
    };
    const Case cases[] = {{"flat.ang", "0.173648"}, {"one.ang", "1"}, {"neg.ang", "0"}};
    for (const Case& c : cases) {
        form->dispatch([&] { form->ComboBoxEx1.userChange(c.file); });
        EXPECT_EQ(form->Edit8.text(), c.aperture) << c.file;
    }
    // Y file 100 then below 0.1: the sine of 0.
    write("drop.ang", "0 10 \r\n\r\n100 0 \r\n");
    form->ComboBoxEx1.userChange("drop.ang");
    EXPECT_EQ(form->Edit8.text(), "0.000000");

    // The X picker estimates NAx from the X file, and other types only redraw.
    form->ComboBoxEx2.userChange("flat.ang");
    EXPECT_EQ(form->Edit6.text(), "0.173648");
    form->RadioGroup2.select(typeItem::kLambertian);
    form->Edit6.setText("0.2");
    form->ComboBoxEx2.userChange("y.ang");
    EXPECT_EQ(form->Edit6.text(), "0.2");
}

TEST_F(FormTest, APreviewFailureKeepsWhatWasAlreadyDone) {
    write("y.ang", "0 10 20 \r\n\r\n100 50 0 \r\n");
    write("y.spa", "-1 0 1 \r\n\r\n100 100 100 \r\n");
    std::string wide;
    for (int i = 0; i < 500; ++i) wide += std::to_string(i) + " ";
    write("wide.ang", wide + "\r\n\r\n" + wide + "\r\n");
    auto form = start();
    form->Edit8.setText("0.3");
    form->dispatch([&] { form->ComboBoxEx1.userChange("y.ang"); });
    EXPECT_EQ(boxes_.take(), (Boxes{{"error", kTitle, "Cannot open file "}}));
    EXPECT_EQ(form->Series1.points().size(), 2u);
    EXPECT_TRUE(form->Series2.points().empty());
    EXPECT_EQ(form->Edit8.text(), "0.3");

    form->dispatch([&] { form->ComboBoxEx3.userChange("y.spa"); });
    EXPECT_EQ(form->Label24.caption(), "Spatial Distributions");
    EXPECT_EQ(boxes_.take(), (Boxes{{"error", kTitle, "Cannot open file "}}));
    EXPECT_EQ(form->Series1.points().size(), 2u);

    form->dispatch([&] { form->ComboBoxEx1.userChange("wide.ang"); });
    EXPECT_EQ(boxes_.take(),
              (Boxes{{"error", kTitle,
                      "Distribution file wide.ang holds more than 499 values on one line."}}));
    EXPECT_TRUE(form->Series1.points().empty());
}

TEST_F(FormTest, ChartDoubleClickEnlargesAndRestores) {
    auto form = start();
    form->Chart1.doubleClick();
    EXPECT_TRUE(form->Chart1.aligned());
    EXPECT_EQ(form->Chart1.bounds(), (Bounds{0, 0, 699, 449}));
    EXPECT_FALSE(form->Button2.visible());
    form->About1.click();
    form->Chart1.doubleClick();
    EXPECT_EQ(form->Chart1.bounds(), (Bounds{414, 192, 283, 257}));
    EXPECT_TRUE(form->Button2.visible());
    form->N1.click();
    form->Generate1.click();
    EXPECT_EQ(boxes_.take(),
              (Boxes{{"about", kTitle,
                      " LED type Source File Generator v4.0 beta\n for TracePro,Zemax "}}));
    form->Exit1.click();
    EXPECT_TRUE(form->Closed);
    EXPECT_EQ(closes_, 1);
}

// ---------------------------------------------------------------- START

class RunFromWindow : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        write("y.ang", "0 10 20 30 40 50 60 70 80 90 \r\n\r\n100 98 94 87 77 64 50 34 17 0 \r\n");
        write("x.ang", "0 15 30 45 60 \r\n\r\n100 90 60 20 0 \r\n");
        write("s.spa", "-1 0 1 \r\n\r\n100 100 100 \r\n");
        write("lumiva.cfg", config({"ray1.txt", "ray.dat", "y.ang", "x.ang", "3", "3500", "", "",
                                    "360", "", "0.7", "", "0.5", "1", "2", "s.spa", "s.spa"}));
        form_ = start();
        ASSERT_TRUE(boxes_.take().empty());
    }
    bool idle() const {
        return form_->Button2.visible() && !form_->CGauge1.visible() && !form_->CGauge2.visible() &&
               !form_->CGauge3.visible() && form_->Label21.caption().empty();
    }
    std::unique_ptr<TForm1> form_;
};

const std::string kConfirm = "Begin generation of rayset? \n\n Existing file will be overritten!!!";

TEST_F(RunFromWindow, NoLeavesAnExistingFileUntouched) {
    write("ray.dat", "keep me");
    boxes_.answers = {false};
    EXPECT_FALSE(form_->dispatch([&] { form_->Button2.click(); }));
    EXPECT_EQ(boxes_.take(), (Boxes{{"confirm", "Lumiva", kConfirm}}));
    EXPECT_EQ(slurp("ray.dat"), "keep me");
    EXPECT_TRUE(idle());
}

TEST_F(RunFromWindow, YesWritesTheRaySetWithProgressAndReturnsToIdle) {
    std::vector<std::string> events;
    form_->CGauge1.setObserver([&](const Control& c) {
        const Gauge& g = static_cast<const Gauge&>(c);
        events.push_back("gauge " + std::to_string(g.progress()) + (g.visible() ? "" : " hidden"));
    });
    form_->Label21.setObserver([&](const Control& c) { events.push_back("label " + c.caption()); });
    form_->Button2.setObserver([&](const Control& c) {
        events.push_back(std::string("start ") + (c.visible() ? "shown" : "hidden"));
    });
    EXPECT_TRUE(form_->dispatch([&] { form_->Button2.click(); }));
    EXPECT_EQ(boxes_.take(), (Boxes{{"confirm", "Lumiva", kConfirm},
                                    {"message", kTitle, "OK!!!"},
                                    {"message", kTitle, "Rayset ray.dat created succesfully!!!"}}));
    EXPECT_EQ(events,
              (std::vector<std::string>{"gauge 0", "start hidden", "label Writing to file...",
                                        "gauge 333", "gauge 666", "gauge 1000", "gauge 1000 hidden",
                                        "start shown", "label "}));
    EXPECT_TRUE(idle());
    const std::string bytes = slurp("ray.dat");
    EXPECT_EQ(bytes.substr(0, 5), "3 4\r\n");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4);
    // The estimates and the flux label are not the run's to change.
    EXPECT_EQ(form_->Label7.caption(), "0");
    EXPECT_EQ(form_->Label10.caption(), "0");
}

// The path typed into the box the window shows is the file START writes, for either
// format; the configured files of both formats stay as they were.
TEST_F(RunFromWindow, WritesThePathTypedIntoTheShownBox) {
    struct Case {
        int format;
        const char* typed;
        const char* header;  // how the format's header begins for 3 rays
    };
    const Case cases[] = {
        {formatItem::kTracePro, "mine.txt", "!!"},
        {formatItem::kZemax, "mine.dat", "3 4\r\n"},
    };
    for (const Case& c : cases) {
        write("ray1.txt", "configured TracePro file");
        write("ray.dat", "configured Zemax file");
        auto form = start();
        // Both formats in turn, the wanted one last: the box shown is the choice's doing,
        // not the start state's.
        const int other =
            c.format == formatItem::kTracePro ? formatItem::kZemax : formatItem::kTracePro;
        form->dispatch([&] { form->RadioGroup5.select(other); });
        form->dispatch([&] { form->RadioGroup5.select(c.format); });
        Edit* shown = nullptr;
        for (Edit* path : {&form->Edit3, &form->Edit4})
            if (path->visible()) {
                ASSERT_EQ(shown, nullptr) << c.typed << ": both path boxes are shown";
                shown = path;
            }
        ASSERT_NE(shown, nullptr) << c.typed << ": no path box is shown";
        form->dispatch([&] { shown->setText(c.typed); });
        boxes_.take();
        ASSERT_TRUE(form->dispatch([&] { form->Button2.click(); })) << c.typed;
        EXPECT_EQ(boxes_.take().back(),
                  (ShownBox{"message", kTitle,
                            std::string("Rayset ") + c.typed + " created succesfully!!!"}));
        ASSERT_TRUE(fs::exists(c.typed)) << c.typed;
        EXPECT_EQ(slurp(c.typed).rfind(c.header, 0), 0u) << c.typed;
        EXPECT_EQ(slurp("ray1.txt"), "configured TracePro file") << c.typed;
        EXPECT_EQ(slurp("ray.dat"), "configured Zemax file") << c.typed;
        fs::remove(c.typed);
    }
}

// The size estimate, before it is cut for display, against the bytes really written for
// a few typical runs of both formats.
TEST_F(RunFromWindow, TheSizeEstimateMatchesTheRaySetsWritten) {
    struct Case {
        const char* name;
        std::function<void(TForm1&)> set;
        const char* file;
    };
    const Case cases[] = {
        {"User Defined, ellipse of 0.5 mm, Zemax",
         [](TForm1& f) {
             f.RadioGroup1.select(shapeItem::kElliptical);
             f.Edit9.setText("0.5");
             f.Edit10.setText("0.5");
         },
         "ray.dat"},
        {"Lambertian, apertures 0.99, 0.001 mm square, TracePro",
         [](TForm1& f) {
             f.RadioGroup2.select(typeItem::kLambertian);
             f.Edit6.setText("0.99");
             f.Edit8.setText("0.99");
             f.Edit9.setText("0.001");
             f.Edit10.setText("0.001");
             f.RadioGroup5.select(formatItem::kTracePro);
         },
         "ray1.txt"},
        {"Gaussian of 20 degrees, smooth directions, Zemax",
         [](TForm1& f) {
             f.RadioGroup2.select(typeItem::kGaussian);
             f.Edit7.setText("20");
             f.Edit12.setText("20");
             f.CheckBox4.click();
         },
         "ray.dat"},
        {"Uniform, rectangle limits, smooth points, TracePro",
         [](TForm1& f) {
             f.RadioGroup2.select(typeItem::kUniform);
             f.RadioGroup6.select(limitsItem::kRectangle);
             f.CheckBox7.click();
             f.RadioGroup5.select(formatItem::kTracePro);
         },
         "ray1.txt"},
    };
    const std::int32_t rays = 20000;
    for (const Case& c : cases) {
        auto form = start();
        c.set(*form);
        form->CSpinEdit3.setValue(rays);
        ASSERT_TRUE(form->dispatch([&] { form->Button2.click(); })) << c.name;
        const double written = static_cast<double>(fs::file_size(c.file));
        EXPECT_NEAR(estimatedMegabytes(rays) * 1e6 / written, 1.0, 0.02)
            << c.name << ": " << written << " bytes";
        fs::remove(c.file);
    }
    EXPECT_TRUE(boxes_.take().size() == 3 * std::size(cases));
}

TEST_F(RunFromWindow, WritesTheSameBytesAsLumivaGenWithTheSameSeed) {
    form_->CSpinEdit3.setValue(2000);
    form_->RadioGroup1.select(shapeItem::kElliptical);
    form_->CheckBox7.click();
    form_->RadioGroup5.select(formatItem::kTracePro);
    ASSERT_TRUE(form_->dispatch([&] { form_->Button2.click(); }));
    const std::string command = std::string("'") + LUMIVA_GEN_PATH +
                                "' --config lumiva.cfg -n 2000 --shape elliptical --smooth spatial "
                                "--format tracepro -o gen.txt --seed 1234567 --quiet";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(slurp("ray1.txt"), slurp("gen.txt"));
}

TEST_F(RunFromWindow, AnApertureThatPassesAsOneInSinglePrecisionGivesNoNan) {
    form_->Edit6.setText("1.00000001");
    form_->CSpinEdit3.setValue(500);
    EXPECT_EQ(form_->Edit6.text(), "1.00000001");
    ASSERT_TRUE(form_->dispatch([&] { form_->Button2.click(); }));
    const std::string bytes = slurp("ray.dat");
    EXPECT_EQ(bytes.find("NAN"), std::string::npos);
}

TEST_F(RunFromWindow, ASuccessThatNoProgramCanUseSaysSo) {
    write("dark.ang", "0 90 \r\n\r\n0 0 \r\n");
    form_->ComboBoxEx1.setText("dark.ang");
    form_->ComboBoxEx2.setText("dark.ang");
    ASSERT_TRUE(form_->dispatch([&] { form_->Button2.click(); }));
    EXPECT_EQ(boxes_.take().back(),
              (ShownBox{"message", kTitle,
                        "Rayset ray.dat created succesfully!!!\n\nWarning: every ray has a flux "
                        "of 0"}));
}

TEST_F(RunFromWindow, FailuresShowTheErrorDialogAndReturnToIdle) {
    struct Case {
        const char* name;
        std::function<void(TForm1&)> setUp;
        std::string error;
    };
    const Case cases[] = {
        {"x size", [](TForm1& f) { f.Edit9.setText("wide"); },
         "'wide' is not a valid floating point value."},
        {"empty aperture", [](TForm1& f) { f.Edit8.setText(""); },
         "'' is not a valid floating point value."},
        {"hidden width", [](TForm1& f) { f.Edit15.setText("1,5"); },
         "'1,5' is not a valid floating point value."},
        {"output path", [](TForm1& f) { f.Edit4.setText("no/such/ray.dat"); },
         "Cannot create file 'no/such/ray.dat': No such file or directory."},
        {"spatial file", [](TForm1& f) { f.ComboBoxEx4.setText(""); }, "Cannot open file "},
        {"full disk",
         [](TForm1& f) {
             f.Edit4.setText("/dev/full");
             f.CSpinEdit3.setValue(100000);
         },
         "Cannot write to file '/dev/full': No space left on device; the ray set /dev/full is "
         "incomplete."},
    };
    for (const Case& c : cases) {
        write("ray.dat", "old");
        auto form = start();
        boxes_.take();
        form->dispatch([&] { c.setUp(*form); });
        boxes_.take();
        EXPECT_FALSE(form->dispatch([&] { form->Button2.click(); })) << c.name;
        const Boxes shown = boxes_.take();
        ASSERT_EQ(shown.size(), 3u) << c.name;
        EXPECT_EQ(shown[2], (ShownBox{"error", kTitle, c.error})) << c.name;
        EXPECT_TRUE(form->Button2.visible() && !form->CGauge1.visible() &&
                    form->Label21.caption().empty())
            << c.name;
        // Whatever failed, the previous ray set is as it was.
        EXPECT_EQ(slurp("ray.dat"), "old") << c.name;
    }
}

// ---------------------------------------------------------------- one run model

TEST(Entries, TheWindowStartsFromTheRunEntriesStartValues) {
    ScriptedBoxes boxes;
    FormEnvironment env;
    env.boxes = &boxes;
    TForm1 form(env);
    RunEntries expected;
    expected.distributionFiles = {"", "", "", ""};  // the window reads all four pickers
    expected.configurationFile = "lumiva.cfg";      // which it read at start-up
    EXPECT_EQ(form.entries(), expected);
}

// The same configuration file, run from the window (START) and from lumiva-gen --config
// with the same seed: the same entries and the same bytes.
struct SameRunCase {
    const char* name;
    std::vector<std::string> lines;
    char separator;      // the window's regional separator...
    const char* locale;  // ...and the region lumiva-gen runs in
    bool tracePro;
};

void PrintTo(const SameRunCase& c, std::ostream* out) { *out << c.name; }

class SameRunFromBothFrontEnds : public FormTest,
                                 public ::testing::WithParamInterface<SameRunCase> {};

TEST_P(SameRunFromBothFrontEnds, GivesTheSameEntriesAndBytes) {
    const SameRunCase& c = GetParam();
    write("y.ang", "0 10 20 30 40 50 60 70 80 90 \r\n\r\n100 98 94 87 77 64 50 34 17 0 \r\n");
    write("x.ang", "0 15 30 45 60 \r\n\r\n100 90 60 20 0 \r\n");
    write("s.spa", "-1 0 1 \r\n\r\n100 100 100 \r\n");
    write("lumiva.cfg", config(c.lines));

    auto form = start(c.separator);
    ASSERT_TRUE(boxes_.take().empty()) << "the window's start-up failed";
    if (c.tracePro) form->RadioGroup5.select(formatItem::kTracePro);
    const CliRequest request = parseCommandLine(
        {"--config", "lumiva.cfg", "--format", c.tracePro ? "tracepro" : "zemax"}, c.separator, 0);
    EXPECT_EQ(form->entries(), request.entries);

    ASSERT_TRUE(form->dispatch([&] { form->Button2.click(); }));
    const std::string command = std::string("LC_ALL=") + c.locale + " '" + LUMIVA_GEN_PATH +
                                "' --config lumiva.cfg --seed 1234567 --quiet -o gen.out" +
                                (c.tracePro ? " --format tracepro" : "");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string windowFile = c.tracePro ? c.lines[0] : c.lines[1];
    const std::string bytes = slurp(windowFile);
    EXPECT_EQ(bytes.substr(0, c.tracePro ? 2 : 5), c.tracePro ? "!!" : "2000 ");
    EXPECT_TRUE(bytes == slurp("gen.out")) << "the two ray sets differ";
}

std::vector<std::string> sameRunLines() {
    return {"ray1.txt", "ray.dat", "y.ang", "x.ang", "2000", "3500", "x",     "x",    "90",
            "x",        "0.7",     "x",     "0.5",   "1",    "2",    "s.spa", "s.spa"};
}

std::vector<std::string> sameRunLines(
    std::initializer_list<std::pair<std::size_t, const char*>> changes) {
    std::vector<std::string> lines = sameRunLines();
    for (const auto& [number, text] : changes) {
        if (number > lines.size()) lines.resize(number);
        lines[number - 1] = text;
    }
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, SameRunFromBothFrontEnds,
    ::testing::Values(
        SameRunCase{"plain", sameRunLines(), '.', "C", false},
        SameRunCase{"aperture_just_above_one", sameRunLines({{11, "1.00000001"}}), '.', "C", false},
        SameRunCase{"empty_unread_lines",
                    sameRunLines({{7, ""}, {8, ""}, {10, ""}, {12, ""}, {19, "never read"}}), '.',
                    "C", false},
        SameRunCase{"clamped_and_corrected",
                    sameRunLines({{6, "1"}, {9, "400"}, {11, "5"}, {13, "-"}}), '.', "C", false},
        SameRunCase{"comma_region",
                    sameRunLines({{11, "0,25"}, {13, "0,75"}, {14, "0,5"}, {15, "1,5"}}), ',',
                    "de_DE.UTF-8", false},
        SameRunCase{"tracepro", sameRunLines({{9, "-5"}}), '.', "C", true}),
    [](const auto& info) { return std::string(info.param.name); });

// lumiva-gen --type user without --nax/--nay takes the apertures the window's pickers set
// when the user picks the same files.
TEST_F(FormTest, PickedFilesGiveLumivaGenTheWindowsApertures) {
    write("y.ang", "0 10 20 30 40 50 60 70 80 90 \r\n\r\n100 98 94 87 77 64 50 34 17 0 \r\n");
    write("x.ang", "0 15 30 45 60 \r\n\r\n100 90 60 20 0 \r\n");
    write("s.spa", "-1 0 1 \r\n\r\n100 100 100 \r\n");
    write("lumiva.cfg", config(sameRunLines({{3, "x.ang"}, {4, "y.ang"}})));
    auto form = start();
    form->dispatch([&] { form->ComboBoxEx1.userChange("y.ang"); });
    form->dispatch([&] { form->ComboBoxEx2.userChange("x.ang"); });
    EXPECT_EQ(form->Edit8.text(), "0.984808");  // sin 80°: y.ang ends after 80 degrees
    EXPECT_EQ(form->Edit6.text(), "0.707107");  // sin 45°
    ASSERT_TRUE(form->dispatch([&] { form->Button2.click(); }));

    const CliRequest request = parseCommandLine(
        {"--config", "lumiva.cfg", "--angular-y", "y.ang", "--angular-x", "x.ang"}, '.', 0);
    EXPECT_EQ(request.entries.naY, 0.984808);
    EXPECT_EQ(request.entries.naX, 0.707107);
    const std::string command = std::string("'") + LUMIVA_GEN_PATH +
                                "' --config lumiva.cfg --type user --angular-y y.ang "
                                "--angular-x x.ang --seed 1234567 --quiet -o gen.dat";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(slurp("ray.dat") == slurp("gen.dat")) << "the two ray sets differ";
}

TEST(StartUp, AFailureEscapingTheLoopIsShownAndTheExitCodeStaysZero) {
    const test::WorkingFolder folder;
    ScriptedBoxes boxes;
    FormEnvironment env;
    env.boxes = &boxes;
    const int code = runApplication(env, [](TForm1&) { throw Failure("loop failed"); });
    EXPECT_EQ(code, 0);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back(), (ShownBox{"error", kTitle, "loop failed."}));
}

TEST(StartUp, ShowsTheConfigurationFailureBeforeTheWindow) {
    std::optional<test::WorkingFolder> folder(std::in_place);
    ScriptedBoxes boxes;
    FormEnvironment env;
    env.boxes = &boxes;
    std::size_t boxesWhenShown = 99;
    const int code = runApplication(env, [&](TForm1& form) {
        boxesWhenShown = boxes.shown.size();
        EXPECT_EQ(form.Edit6.text(), "0");
    });
    folder.reset();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(boxesWhenShown, 1u);
    EXPECT_EQ(boxes.shown, (Boxes{{"error", kTitle, "Cannot open file lumiva.cfg."}}));
}

}  // namespace
}  // namespace lumiva
