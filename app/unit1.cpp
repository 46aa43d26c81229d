#include "app/unit1.h"

#include <cmath>
#include <ctime>

#include "app/layout.h"
#include "app/radio_items.h"
#include "base/failure.h"
#include "base/number_text.h"
#include "base/text_file.h"
#include "distributions/analytic_parameters.h"
#include "distributions/preview.h"
#include "generation/ray_run.h"
#include "settings/configuration.h"
#include "settings/run_estimates.h"
#include "settings/source_tables.h"

namespace lumiva {

namespace {

// The emitter's start size in mm (RunEntries' start value), written with a point.
constexpr const char* kStartSizeText = "0.001";

}  // namespace

TForm1::TForm1(FormEnvironment environment) : env_(std::move(environment)) {
    if (!env_.clock) env_.clock = [] { return static_cast<std::uint32_t>(std::time(nullptr)); };
    for (Control* control : controls())
        if (const std::optional<Bounds> bounds = designedBounds(control->name()))
            control->setBounds(*bounds);
    setStartState();
    wireHandlers();
}

void TForm1::setStartState() {
    GroupBox1.setCaption("Angular Data");
    GroupBox2.setCaption("Spatial Data");

    RadioGroup2.setCaption("Type");
    RadioGroup4.setCaption("Symmetry");
    Label27.setCaption("NAx");
    Edit6.setText("0");
    Label29.setCaption("NAy");
    Edit8.setText("0");
    RadioGroup6.setCaption("NA Limits");
    Label8.setCaption("Angular Extent About Z");
    Label23.setCaption("deg.");
    Label11.setCaption("Gx");
    Edit7.setText("60");
    Label17.setCaption("Gy");
    Edit12.setText("60");
    Label26.setCaption("SGx");
    Edit14.setText("1");
    Label30.setCaption("SGy");
    Edit15.setText("1");
    for (Control* hidden : std::initializer_list<Control*>{&Label11, &Edit7, &Label17, &Edit12,
                                                           &Label26, &Edit14, &Label30, &Edit15})
        hidden->setVisible(false);
    Label6.setCaption("Y Distribution");
    Label5.setCaption("X Distribution");
    CheckBox5.setCaption("Emit only within +/- 90 degrees");
    CheckBox3.setCaption("Symmetrical");
    CheckBox3.setChecked(true);
    CheckBox4.setCaption("Smooth");

    RadioGroup1.setCaption("Shape");
    Label32.setCaption("X Size");
    // Every number text the window writes itself uses the regional separator, so that it
    // reads back; only the files keep theirs.
    Edit9.setText(regional(kStartSizeText));
    Label28.setCaption("mm");
    Label25.setCaption("Y Size");
    Edit10.setText(regional(kStartSizeText));
    Label31.setCaption("mm");
    CheckBox6.setCaption("Double side");
    Label33.setCaption("Balance");
    Label33.setVisible(false);
    CSpinEdit6.setVisible(false);
    CSpinEdit6.setEditorEnabled(false);
    Edit13.setText("50");
    Edit13.setReadOnly(true);
    Edit13.setVisible(false);
    Label3.setCaption("Y Distribution");
    Label2.setCaption("X Distribution");
    RadioGroup3.setCaption("Form of Source");
    RadioGroup3.setEnabled(false);
    RadioGroup7.setCaption("Type");
    RadioGroup7.setEnabled(false);
    Label19.setCaption("Gx");
    Edit2.setText("1");
    Label22.setCaption("Gy");
    Edit1.setText("1");
    for (Control* hidden : std::initializer_list<Control*>{&Label19, &Edit2, &Label22, &Edit1})
        hidden->setVisible(false);
    CheckBox7.setCaption("Smooth");

    Label1.setCaption("Number of Rays:");
    CheckBox2.setCaption("Consider Source Flux :");
    CheckBox2.setEnabled(false);
    CSpinEdit5.setEnabled(false);
    Label18.setCaption("Watt");

    RadioGroup5.setCaption("Rayset Format");
    Label4.setCaption("Path for Saving Source File:");
    Edit4.setText(kStartZemaxPath);
    Edit3.setText(kStartTraceProPath);
    Edit3.setVisible(false);

    Button2.setCaption("START");
    for (Gauge* gauge : {&CGauge2, &CGauge1, &CGauge3}) gauge->setVisible(false);
    Label20.setCaption("Obtained Flux, Watt:");
    Label7.setCaption("0");
    Label12.setCaption("Generation Time ~ ");
    Label13.setCaption("0");
    Label14.setCaption("min");
    Label15.setCaption("1");
    Label16.setCaption("sec");
    Label9.setCaption("Size of Source File, Mb: ");
    Label10.setCaption("2");

    Label24.setCaption("vvv");
    Label36.setCaption("%");
}

void TForm1::wireHandlers() {
    Exit1.onClick = [this] { Exit1Click(); };
    N1.onClick = [this] { N1Click(); };
    About1.onClick = [this] { About1Click(); };
    Chart1.onDoubleClick = [this] { Chart1DblClick(); };

    CSpinEdit3.onChange = [this] { CSpinEdit3Change(); };
    CheckBox2.onClick = [this] { CheckBox2Click(); };
    CheckBox3.onClick = [this] { CheckBox3Click(); };
    CheckBox5.onClick = [this] { CheckBox5Click(); };
    CheckBox4.onClick = [this] { CheckBox4Click(); };
    CheckBox7.onClick = [this] { CheckBox7Click(); };
    RadioGroup1.onClick = [this] { RadioGroup1Click(); };
    CheckBox6.onClick = [this] { CheckBox6Click(); };
    CSpinEdit6.onChange = [this] { CSpinEdit6Change(); };
    RadioGroup7.onClick = [this] { RadioGroup7Click(); };
    RadioGroup5.onClick = [this] { RadioGroup5Click(); };

    Edit6.onChange = [this] { Edit6Change(); };
    Edit8.onChange = [this] { Edit8Change(); };
    Edit14.onChange = [this] { Edit14Change(); };
    Edit15.onChange = [this] { Edit15Change(); };
    Edit7.onChange = [this] { Edit7Change(); };
    Edit12.onChange = [this] { Edit12Change(); };
    RadioGroup2.onClick = [this] { RadioGroup2Click(); };

    ComboBoxEx1.onChange = [this] { ComboBoxEx1Change(); };
    ComboBoxEx2.onChange = [this] { ComboBoxEx2Change(); };
    ComboBoxEx3.onChange = [this] { ComboBoxEx3Change(); };
    ComboBoxEx4.onChange = [this] { ComboBoxEx4Change(); };

    Button2.onClick = [this] { Button2Click(); };
}

bool TForm1::dispatch(const std::function<void()>& handler) {
    return lumiva::dispatch(*env_.boxes, kApplicationTitle, handler);
}

std::vector<Control*> TForm1::controls() {
    return {&Panel1,      &GroupBox1,  &GroupBox2,    &Panel2,       &Panel6,      &RadioGroup2,
            &RadioGroup4, &Label27,    &Edit6,        &Label29,      &Edit8,       &RadioGroup6,
            &Label8,      &CSpinEdit4, &Label23,      &Label11,      &Edit7,       &Label17,
            &Edit12,      &Label26,    &Edit14,       &Label30,      &Edit15,      &Label6,
            &ComboBoxEx1, &Label5,     &ComboBoxEx2,  &CheckBox5,    &CheckBox3,   &CheckBox4,
            &RadioGroup1, &Label32,    &Edit9,        &Label28,      &Label25,     &Edit10,
            &Label31,     &CheckBox6,  &Label33,      &CSpinEdit6,   &Edit13,      &Label3,
            &ComboBoxEx3, &Label2,     &ComboBoxEx4,  &RadioGroup3,  &RadioGroup7, &Label19,
            &Edit2,       &Label22,    &Edit1,        &CheckBox7,    &Label1,      &CSpinEdit3,
            &CheckBox2,   &CSpinEdit5, &Label18,      &RadioGroup5,  &Label4,      &Edit4,
            &Edit3,       &Button2,    &Label21,      &CGauge2,      &CGauge1,     &CGauge3,
            &Label20,     &Label7,     &Label12,      &Label13,      &Label14,     &Label15,
            &Label16,     &Label9,     &Label10,      &Chart1,       &Series1,     &Series2,
            &Label24,     &Label36,    &FileListBox1, &FileListBox2, &MainMenu1,   &File1,
            &Generate1,   &Notyfy1,    &Exit1,        &Help1,        &N1,          &About1};
}

// ---------------------------------------------------------------- the shell

void TForm1::FormClose() {}

void TForm1::Exit1Click() {
    FormClose();
    Closed = true;
    if (env_.close) env_.close();
}

void TForm1::N1Click() {}

void TForm1::About1Click() {
    env_.boxes->about(kApplicationTitle,
                      " LED type Source File Generator v4.0 beta\n for TracePro,Zemax ");
}

void TForm1::Chart1DblClick() {
    if (!Chart1.aligned()) {
        Chart1.setAligned(true);
        Chart1.setBounds({0, 0, Panel1.bounds().width, Panel1.bounds().height});
        Button2.setVisible(false);
    } else {
        Chart1.setAligned(false);
        Chart1.setBounds(*designedBounds(Chart1.name()));
        Button2.setVisible(true);
    }
}

// ---------------------------------------------------------------- configuration

namespace {

// The configuration's lines go into the controls as if typed, running their handlers.
class ControlsTarget : public ConfigurationTarget {
public:
    explicit ControlsTarget(TForm1& form) : f_(form) {}

    void setText(ConfigEntry entry, const std::string& text) override {
        switch (entry) {
            case ConfigEntry::TraceProPath:
                return f_.Edit3.setText(text);
            case ConfigEntry::ZemaxPath:
                return f_.Edit4.setText(text);
            case ConfigEntry::AngularYFile:
                return f_.ComboBoxEx1.setText(text);
            case ConfigEntry::AngularXFile:
                return f_.ComboBoxEx2.setText(text);
            case ConfigEntry::NaX:
                return f_.Edit6.setText(text);
            case ConfigEntry::NaY:
                return f_.Edit8.setText(text);
            case ConfigEntry::XSize:
                return f_.Edit9.setText(text);
            case ConfigEntry::YSize:
                return f_.Edit10.setText(text);
            case ConfigEntry::SpatialYFile:
                return f_.ComboBoxEx3.setText(text);
            case ConfigEntry::SpatialXFile:
                return f_.ComboBoxEx4.setText(text);
            default:
                return;
        }
    }

    void setInteger(ConfigEntry entry, std::int32_t value) override {
        if (entry == ConfigEntry::RayCount) f_.CSpinEdit3.setValue(value);
        if (entry == ConfigEntry::SourceFlux) f_.CSpinEdit5.setValue(value);
        if (entry == ConfigEntry::Extent) f_.CSpinEdit4.setValue(value);
    }

private:
    TForm1& f_;
};

}  // namespace

void TForm1::FormCreate() {
    ControlsTarget target(*this);
    applyConfiguration(readLines(kConfigurationFileName, kConfigurationLineCount), target);

    FileListBox1.list(".");
    FileListBox2.list(".");
    ComboBoxEx1.setItems(FileListBox1.items());
    ComboBoxEx2.setItems(FileListBox1.items());
    ComboBoxEx3.setItems(FileListBox2.items());
    ComboBoxEx4.setItems(FileListBox2.items());
}

// ---------------------------------------------------------------- interlocks

void TForm1::CSpinEdit3Change() {
    const RunEstimate estimate = estimateRun(CSpinEdit3.value());
    Label10.setCaption(std::to_string(estimate.megabytes));
    Label13.setCaption(std::to_string(estimate.minutes));
    Label15.setCaption(std::to_string(estimate.seconds));
}

void TForm1::CheckBox2Click() { CSpinEdit5.setEnabled(CheckBox2.checked()); }

void TForm1::CheckBox3Click() { CheckBox3.setChecked(true); }

void TForm1::CheckBox5Click() { CheckBox5.setChecked(false); }

void TForm1::CheckBox4Click() {
    if (CheckBox7.checked() && CheckBox4.checked()) CheckBox7.setChecked(false);
}

void TForm1::CheckBox7Click() {
    if (CheckBox4.checked() && CheckBox7.checked()) CheckBox4.setChecked(false);
}

void TForm1::RadioGroup1Click() {
    const bool rectangular = RadioGroup1.itemIndex() == shapeItem::kRectangular;
    Label32.setCaption(rectangular ? "X Side" : "X Diameter");
    Label25.setCaption(rectangular ? "Y Side" : "Y Diameter");
}

void TForm1::CheckBox6Click() {
    const bool shown = CheckBox6.checked();
    Label33.setVisible(shown);
    CSpinEdit6.setVisible(shown);
    Edit13.setVisible(shown);
}

void TForm1::CSpinEdit6Change() { Edit13.setText(std::to_string(100 - CSpinEdit6.value())); }

void TForm1::RadioGroup7Click() {
    const bool shown = RadioGroup7.itemIndex() == spatialTypeItem::kGaussian;
    for (Control* c : std::initializer_list<Control*>{&Edit1, &Edit2, &Label19, &Label22})
        c->setVisible(shown);
}

// The two paths share one place: the box shown is the chosen format's, so the path the
// user reads and types is the one a run writes.
void TForm1::RadioGroup5Click() {
    const bool tracePro = RadioGroup5.itemIndex() == formatItem::kTracePro;
    Edit3.setVisible(tracePro);
    Edit4.setVisible(!tracePro);
}

// ---------------------------------------------------------------- analytic parameters

void TForm1::keepWithin(Edit& edit, std::optional<std::string> (*kept)(std::string_view, char)) {
    // An empty edit ends the handler, and a configuration load that set it, silently. A
    // correction runs this handler again, nested, on the corrected text.
    const std::optional<std::string> text = kept(edit.text(), env_.decimalSeparator);
    if (!text) throw SilentCancellation();
    edit.setText(*text);
}

void TForm1::widthValidation(Edit& width, Edit& aperture) {
    if (width.text().empty()) throw SilentCancellation();
    if (width.text() == "-") width.setText("0");
    float g = static_cast<float>(textToFloat(width.text(), env_.decimalSeparator));
    if (g > kGreatestWidth) width.setText(kGreatestWidthText);
    if (g < kLeastWidth) {
        width.setText(kLeastWidthText);
        g = kLeastWidth;
    }
    aperture.setText(apertureTextOfWidth(g, env_.decimalSeparator));
}

void TForm1::Edit6Change() { keepWithin(Edit6, keptApertureText); }
void TForm1::Edit8Change() { keepWithin(Edit8, keptApertureText); }
void TForm1::Edit14Change() { keepWithin(Edit14, keptExponentText); }
void TForm1::Edit15Change() { keepWithin(Edit15, keptExponentText); }
void TForm1::Edit7Change() { widthValidation(Edit7, Edit6); }
void TForm1::Edit12Change() { widthValidation(Edit12, Edit8); }

void TForm1::RadioGroup2Click() {
    const std::initializer_list<Control*> gaussian = {&Label11, &Label17, &Label26, &Label30,
                                                      &Edit7,   &Edit12,  &Edit14,  &Edit15};
    for (Control* c : gaussian) c->setVisible(false);
    if (RadioGroup2.itemIndex() == typeItem::kUserDefined) {
        Edit6.setText(regional(kUserDefinedApertureText));
        Edit8.setText(regional(kUserDefinedApertureText));
    }
    if (RadioGroup2.itemIndex() == typeItem::kGaussian) {
        Edit6.setText(regional(kFullApertureText));
        Edit8.setText(regional(kFullApertureText));
        for (Control* c : {&Edit7, &Edit12, &Edit14, &Edit15}) c->setVisible(true);
        for (Control* c : {&Label11, &Label17, &Label26, &Label30}) c->setVisible(true);
    }
}

// ---------------------------------------------------------------- preview

void TForm1::preview(const std::string& heading, ComboBox& yPicker, ComboBox& xPicker,
                     ComboBox* own, Edit* aperture) {
    Label24.setCaption(heading);
    Series1.clear();
    Series2.clear();
    const Distribution y = readPreviewFile(yPicker.text(), env_.decimalSeparator);
    for (const auto& [angle, value] : previewPoints(y)) Series1.add(angle, value);
    const Distribution x = readPreviewFile(xPicker.text(), env_.decimalSeparator);
    for (const auto& [angle, value] : previewPoints(x)) Series2.add(angle, value);
    Chart1.repaint();
    if (!own) return;
    const float estimate = apertureEstimate(own == &yPicker ? y : x);
    if (RadioGroup2.itemIndex() == typeItem::kUserDefined)
        aperture->setText(apertureEstimateText(estimate, env_.decimalSeparator));
}

void TForm1::ComboBoxEx1Change() {
    preview("Angular Distributions", ComboBoxEx1, ComboBoxEx2, &ComboBoxEx1, &Edit8);
}
void TForm1::ComboBoxEx2Change() {
    preview("Angular Distributions", ComboBoxEx1, ComboBoxEx2, &ComboBoxEx2, &Edit6);
}
void TForm1::ComboBoxEx3Change() {
    preview("Spatial Distributions", ComboBoxEx3, ComboBoxEx4, nullptr, nullptr);
}
void TForm1::ComboBoxEx4Change() {
    preview("Spatial Distributions", ComboBoxEx3, ComboBoxEx4, nullptr, nullptr);
}

// ---------------------------------------------------------------- START

std::string TForm1::regional(std::string_view pointText) const {
    return withDecimalSeparator(pointText, env_.decimalSeparator);
}

double TForm1::number(const Edit& edit) const {
    return textToFloat(edit.text(), env_.decimalSeparator);
}

RunEntries TForm1::entries() {
    RunEntries e;
    e.rayCount = CSpinEdit3.value();
    e.xSize = number(Edit9);
    e.ySize = number(Edit10);
    e.naX = number(Edit6);
    e.naY = number(Edit8);
    e.gxDegrees = number(Edit7);
    e.gyDegrees = number(Edit12);
    e.sgx = number(Edit14);
    e.sgy = number(Edit15);
    e.extentDegrees = CSpinEdit4.value();
    e.shape = shapeOfItem(RadioGroup1.itemIndex());
    e.spatialSmoothing = CheckBox7.checked();
    e.angularSmoothing = CheckBox4.checked();
    e.angularType = angularTypeOfItem(RadioGroup2.itemIndex());
    e.symmetry = symmetryOfItem(RadioGroup4.itemIndex());
    e.naLimits = limitsOfItem(RadioGroup6.itemIndex());
    e.format = formatOfItem(RadioGroup5.itemIndex());
    e.traceProPath = Edit3.text();
    e.zemaxPath = Edit4.text();
    // The window reads all four files of a run, whatever the angular type.
    e.distributionFiles = {ComboBoxEx1.text(), ComboBoxEx2.text(), ComboBoxEx3.text(),
                           ComboBoxEx4.text()};
    e.configurationFile = kConfigurationFileName;
    e.seed = 0;
    return e;
}

void TForm1::returnToIdle() {
    for (Gauge* gauge : {&CGauge1, &CGauge2, &CGauge3}) gauge->setVisible(false);
    Button2.setVisible(true);
    Label21.setCaption("");
}

void TForm1::Button2Click() {
    if (!env_.boxes->confirm(
            "Lumiva", "Begin generation of rayset? \n\n Existing file will be overritten!!!"))
        throw SilentCancellation();
    env_.boxes->message(kApplicationTitle, "OK!!!");

    std::string path;
    RunSummary summary;
    try {
        for (Gauge* gauge : {&CGauge1, &CGauge2, &CGauge3}) gauge->setVisible(true);
        Button2.setVisible(false);
        RunEntries run = entries();
        run.seed = env_.clock();
        RunParameters parameters = toRunParameters(run);
        parameters.sobolState = &sobol_;
        path = parameters.outputPath;

        RunCallbacks callbacks;
        callbacks.readTables = [this](SourceModel& part) {
            loadSourceTables(part, env_.decimalSeparator);
        };
        callbacks.writingStarted = [this] { Label21.setCaption("Writing to file..."); };
        callbacks.progress = [this](int permille) {
            for (Gauge* gauge : {&CGauge1, &CGauge2, &CGauge3}) gauge->setProgress(permille);
        };
        summary = generateRaySet(parameters, callbacks);
    } catch (...) {
        // A failed run leaves no half-started window behind: the file is already closed.
        returnToIdle();
        throw;
    }
    // A ray set no optical program can use is still written, but not without a word.
    const std::string warning = fluxWarning(summary);
    env_.boxes->message(kApplicationTitle, "Rayset " + path + " created succesfully!!!" +
                                               (warning.empty() ? "" : "\n\nWarning: " + warning));
    returnToIdle();
}

int runApplication(FormEnvironment environment,
                   const std::function<void(TForm1&)>& showAndRunLoop) {
    TForm1 form(std::move(environment));
    form.dispatch([&form] { form.FormCreate(); });
    // A failure that escapes the loop is shown by the same dialog; the exit code stays 0.
    form.dispatch([&] { showAndRunLoop(form); });
    return 0;
}

}  // namespace lumiva
