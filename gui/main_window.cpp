#include "gui/main_window.h"

#include <QAbstractSpinBox>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyleOptionFrame>
#include <QValueAxis>
#include <algorithm>

#include "app/layout.h"

namespace lumiva {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The classic desktop scheme's "active border" and "inactive caption text" colours.
const QColor kActiveBorder(212, 208, 200);
const QColor kInactiveCaptionText(212, 208, 200);

// A text set from code shows its beginning, as the desktop edits did; while the user types
// in the edit the cursor stays at the end of the text.
void showFromStart(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    if (!edit->hasFocus()) edit->setCursorPosition(0);
}

void fill(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A spin edit whose value and clamping live in the model: Qt only shows the text and
// forwards typing, stepping and focus loss.
class ModelSpinBox : public QAbstractSpinBox {
public:
    ModelSpinBox(TForm1& form, SpinEdit& model, QWidget* parent)
        : QAbstractSpinBox(parent), form_(form), model_(model) {
        connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
            form_.dispatch([&] { model_.setText(text.toStdString()); });
        });
    }
    void stepBy(int steps) override {
        form_.dispatch([&] {
            for (int i = 0; i < std::abs(steps); ++i)
                steps > 0 ? model_.stepUp() : model_.stepDown();
        });
    }
    QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
    QLineEdit* editor() const { return lineEdit(); }
    void fixup(QString&) const override {}

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
    void focusOutEvent(QFocusEvent* event) override {
        form_.dispatch([&] { model_.focusLost(); });
        QAbstractSpinBox::focusOutEvent(event);
    }

private:
    TForm1& form_;
    SpinEdit& model_;
};

// A group box as the desktop class library drew it: the frame starts half a line below the
// top, and the title sits on its top line. (Qt's styles put the title above the frame,
// which moves the frame down and crowds what lies inside.)
class FramedGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = rect().adjusted(0, metrics.height() / 2, 0, 0);
        frame.lineWidth = 1;
        frame.midLineWidth = 0;
        style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, this);
        if (title().isEmpty()) return;
        const QRect text(8, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
        painter.fillRect(text, palette().brush(QPalette::Window));
        style()->drawItemText(&painter, text, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                              isEnabled(), title(), QPalette::WindowText);
    }
};

class ModelChartView : public QChartView {
public:
    ModelChartView(TForm1& form, QChart* chart, QWidget* parent)
        : QChartView(chart, parent), form_(form) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override {
        form_.dispatch([this] { form_.Chart1.doubleClick(); });
    }

private:
    TForm1& form_;
};

}  // namespace

MainWindow::MainWindow(TForm1& form) : QMainWindow(nullptr), form_(form) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(q(form_.Caption));
    createMenus();
    createContainers();
    createControls();
    bindModel();
    const Bounds& b = form_.WindowBounds;
    client_->setFixedSize(b.width, b.height);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    move(b.left, b.top);
}

QWidget* MainWindow::widgetOf(const Control& control) const {
    const auto it = widgets_.find(&control);
    return it == widgets_.end() ? nullptr : it->second;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    form_.FormClose();
    event->accept();
}

void MainWindow::createMenus() {
    auto item = [this](QMenu* menu, MenuItem& model) {
        QAction* action = menu->addAction(q(model.caption()));
        action->setObjectName(q(model.name()));
        connect(action, &QAction::triggered, this,
                [this, &model] { form_.dispatch([&model] { model.click(); }); });
    };
    QMenuBar* bar = menuBar();
    bar->setObjectName(q(form_.MainMenu1.name()));
    widgets_[&form_.MainMenu1] = bar;
    QMenu* file = bar->addMenu(q(form_.File1.caption()));
    file->setObjectName("File1");
    item(file, form_.Generate1);
    item(file, form_.Notyfy1);
    item(file, form_.Exit1);
    QMenu* help = bar->addMenu(q(form_.Help1.caption()));
    help->setObjectName("Help1");
    item(help, form_.N1);
    item(help, form_.About1);
}

template <typename W>
W* MainWindow::place(W* widget, Control& control, QWidget* parent) {
    widget->setParent(parent);
    widget->setObjectName(q(control.name()));
    const Bounds& bounds = control.bounds();
    if (bounds.width > 0) widget->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
    widgets_[&control] = widget;
    return widget;
}

void MainWindow::createContainers() {
    client_ = new QWidget;
    setCentralWidget(client_);
    QFrame* panel1 = place(new QFrame, form_.Panel1, client_);
    fill(panel1, kActiveBorder);

    auto group = [this, panel1](Panel& model, const QColor& colour) {
        QGroupBox* box = place(new FramedGroupBox, model, panel1);
        fill(box, colour);
        renderers_[&model] = [box, &model] { box->setTitle(q(model.caption())); };
        return box;
    };
    group(form_.GroupBox1, kActiveBorder);
    auto bevel = [this, panel1](Panel& model, const QColor& colour) {
        QFrame* frame = place(new QFrame, model, panel1);
        frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
        frame->setLineWidth(2);
        fill(frame, colour);
        return frame;
    };
    bevel(form_.Panel2, kInactiveCaptionText);
    bevel(form_.Panel6, kActiveBorder);
    group(form_.GroupBox2, kInactiveCaptionText);
}

void MainWindow::createControls() {
    QWidget* panel1 = container(form_.Panel1);
    QWidget* angular = container(form_.GroupBox1);
    QWidget* spatial = container(form_.GroupBox2);
    QWidget* rays = container(form_.Panel2);
    QWidget* output = container(form_.Panel6);

    auto label = [this](Label& model, QWidget* parent) {
        QLabel* widget = place(new QLabel, model, parent);
        renderers_[&model] = [widget, &model] { widget->setText(q(model.caption())); };
        return widget;
    };
    auto edit = [this](Edit& model, QWidget* parent) {
        QLineEdit* widget = place(new QLineEdit, model, parent);
        connect(widget, &QLineEdit::textEdited, this, [this, &model](const QString& text) {
            form_.dispatch([&] { model.setText(text.toStdString()); });
        });
        renderers_[&model] = [widget, &model] {
            widget->setReadOnly(model.readOnly());
            if (widget->text() != q(model.text())) showFromStart(widget, q(model.text()));
        };
        return widget;
    };
    auto spin = [this](SpinEdit& model, QWidget* parent) {
        auto* widget = place(new ModelSpinBox(form_, model, nullptr), model, parent);
        renderers_[&model] = [widget, &model] {
            widget->editor()->setReadOnly(!model.editorEnabled());
            if (widget->editor()->text() != q(model.text()))
                showFromStart(widget->editor(), q(model.text()));
        };
        return widget;
    };
    auto check = [this](CheckBox& model, QWidget* parent) {
        QCheckBox* widget = place(new QCheckBox, model, parent);
        connect(widget, &QCheckBox::clicked, this,
                [this, &model] { form_.dispatch([&model] { model.click(); }); });
        renderers_[&model] = [widget, &model] {
            widget->setText(q(model.caption()));
            widget->setChecked(model.checked());
        };
        return widget;
    };
    auto radio = [this](RadioGroup& model, QWidget* parent) {
        QGroupBox* box = place(new FramedGroupBox, model, parent);
        const std::vector<Bounds> places = radioItemPlaces(model.bounds(), model.items().size(),
                                                           QFontMetrics(box->font()).height());
        std::vector<QRadioButton*> buttons;
        for (std::size_t i = 0; i < model.items().size(); ++i) {
            auto* button = new QRadioButton(q(model.items()[i]), box);
            button->setObjectName(q(model.name() + "_" + std::to_string(i)));
            const Bounds& b = places[i];
            button->setGeometry(b.left, b.top, b.width, b.height);
            buttons.push_back(button);
            connect(button, &QRadioButton::clicked, this, [this, &model, i] {
                form_.dispatch([&model, i] { model.select(static_cast<int>(i)); });
            });
        }
        renderers_[&model] = [box, buttons, &model] {
            box->setTitle(q(model.caption()));
            for (std::size_t i = 0; i < buttons.size(); ++i) {
                buttons[i]->setAutoExclusive(false);
                buttons[i]->setChecked(static_cast<int>(i) == model.itemIndex());
                buttons[i]->setAutoExclusive(true);
            }
        };
        return box;
    };
    auto combo = [this](ComboBox& model, QWidget* parent) {
        QComboBox* widget = place(new QComboBox, model, parent);
        widget->setEditable(true);
        // The picker previews exactly its text: no inline completion runs a file that the
        // user has not typed.
        widget->setCompleter(nullptr);
        widget->setInsertPolicy(QComboBox::NoInsert);
        widget->setMaxVisibleItems(ComboBox::kDropDownCount);
        connect(widget, &QComboBox::editTextChanged, this, [this, &model](const QString& text) {
            form_.dispatch([&] { model.userChange(text.toStdString()); });
        });
        renderers_[&model] = [widget, &model] {
            QStringList items;
            for (const std::string& item : model.items()) items << q(item);
            QStringList shown;
            for (int i = 0; i < widget->count(); ++i) shown << widget->itemText(i);
            if (shown != items) {
                widget->clear();
                widget->addItems(items);
            }
            if (widget->currentText() != q(model.text())) {
                widget->setEditText(q(model.text()));
                if (!widget->hasFocus()) widget->lineEdit()->setCursorPosition(0);
            }
        };
        return widget;
    };
    auto gauge = [this, panel1](Gauge& model, const char* bar, const char* back) {
        QProgressBar* widget = place(new QProgressBar, model, panel1);
        widget->setRange(0, model.maxValue());
        widget->setTextVisible(false);
        widget->setStyleSheet(QString("QProgressBar { border: none; background: %1; }"
                                      "QProgressBar::chunk { background: %2; }")
                                  .arg(back, bar));
        renderers_[&model] = [widget, &model] {
            widget->setValue(model.progress());
            // The run holds the event loop: show the progress at once.
            if (widget->isVisible()) widget->repaint();
        };
    };

    // Angular Data
    radio(form_.RadioGroup2, angular);
    radio(form_.RadioGroup4, angular);
    label(form_.Label27, angular);
    edit(form_.Edit6, angular);
    label(form_.Label29, angular);
    edit(form_.Edit8, angular);
    radio(form_.RadioGroup6, angular);
    label(form_.Label8, angular);
    spin(form_.CSpinEdit4, angular);
    label(form_.Label23, angular);
    label(form_.Label11, angular);
    edit(form_.Edit7, angular);
    label(form_.Label17, angular);
    edit(form_.Edit12, angular);
    label(form_.Label26, angular);
    edit(form_.Edit14, angular);
    label(form_.Label30, angular);
    edit(form_.Edit15, angular);
    label(form_.Label6, angular);
    combo(form_.ComboBoxEx1, angular);
    label(form_.Label5, angular);
    combo(form_.ComboBoxEx2, angular);
    check(form_.CheckBox5, angular);
    check(form_.CheckBox3, angular);
    check(form_.CheckBox4, angular);

    // Spatial Data
    radio(form_.RadioGroup1, spatial);
    label(form_.Label32, spatial);
    edit(form_.Edit9, spatial);
    label(form_.Label28, spatial);
    label(form_.Label25, spatial);
    edit(form_.Edit10, spatial);
    label(form_.Label31, spatial);
    check(form_.CheckBox6, spatial);
    label(form_.Label33, spatial);
    spin(form_.CSpinEdit6, spatial);
    edit(form_.Edit13, spatial);
    radio(form_.RadioGroup3, spatial);
    radio(form_.RadioGroup7, spatial);
    label(form_.Label19, spatial);
    edit(form_.Edit2, spatial);
    label(form_.Label22, spatial);
    edit(form_.Edit1, spatial);
    label(form_.Label3, spatial);
    combo(form_.ComboBoxEx3, spatial);
    label(form_.Label2, spatial);
    combo(form_.ComboBoxEx4, spatial);
    check(form_.CheckBox7, spatial);

    // Rays and flux
    label(form_.Label1, rays);
    spin(form_.CSpinEdit3, rays);
    check(form_.CheckBox2, rays);
    spin(form_.CSpinEdit5, rays);
    label(form_.Label18, rays);

    // Output: both path edits lie at one place; the model shows the chosen format's.
    radio(form_.RadioGroup5, panel1);
    label(form_.Label4, output);
    edit(form_.Edit4, output);
    edit(form_.Edit3, output);

    // Run and results: the gauges and the status label lie where START is.
    QLabel* status = label(form_.Label21, panel1);
    QFont bold = status->font();
    bold.setBold(true);
    status->setFont(bold);
    status->setStyleSheet("color: blue;");
    renderers_[&form_.Label21] = [status, this] {
        status->setText(q(form_.Label21.caption()));
        // The run holds the event loop from here on: paint the whole window once now, so
        // that nothing of the boxes just closed stays on the screen.
        if (status->isVisible()) status->window()->repaint();
    };
    gauge(form_.CGauge2, "white", "red");
    gauge(form_.CGauge1, "red", "red");
    gauge(form_.CGauge3, "white", "green");
    label(form_.Label20, panel1)->setFont(bold);
    label(form_.Label7, panel1)->setFont(bold);
    label(form_.Label9, panel1);
    label(form_.Label10, panel1);
    label(form_.Label12, panel1);
    label(form_.Label13, panel1);
    label(form_.Label14, panel1);
    label(form_.Label15, panel1);
    label(form_.Label16, panel1);

    QPushButton* start = place(new QPushButton, form_.Button2, panel1);
    QFont startFont("Times New Roman");
    startFont.setPixelSize(16);
    startFont.setBold(true);
    start->setFont(startFont);
    start->setStyleSheet("color: red;");
    connect(start, &QPushButton::clicked, this,
            [this] { form_.dispatch([this] { form_.Button2.click(); }); });
    renderers_[&form_.Button2] = [start, this] { start->setText(q(form_.Button2.caption())); };

    // Preview
    auto* chart = new QChart;
    chart->setTitle("");
    chart->legend()->setAlignment(Qt::AlignBottom);
    const QColor background(form_.Chart1.background().red, form_.Chart1.background().green,
                            form_.Chart1.background().blue);
    // The background fills the chart's bounds: square corners, no inset around it.
    chart->setBackgroundBrush(background);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setBackgroundRoundness(0);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    LineSeries* models[2] = {&form_.Series1, &form_.Series2};
    for (int i = 0; i < 2; ++i) {
        series_[i] = new QLineSeries;
        series_[i]->setName(q(models[i]->caption()));
        const Rgb c = models[i]->colour();
        series_[i]->setColor(QColor(c.red, c.green, c.blue));
        chart->addSeries(series_[i]);
    }
    chart->createDefaultAxes();
    chartView_ = place(new ModelChartView(form_, chart, nullptr), form_.Chart1, panel1);
    chartView_->setRubberBand(QChartView::NoRubberBand);
    chartView_->setFrameShape(QFrame::NoFrame);
    chartView_->setBackgroundBrush(background);
    // New axis labels can be wider or narrower than the old ones: only a repaint of the
    // whole chart leaves none of the old ones behind.
    chartView_->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    QLabel* heading = label(form_.Label24, chartView_);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(13);
    heading->setFont(headingFont);
    label(form_.Label36, chartView_);

    auto rescale = [this] {
        double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
        bool any = false;
        for (QLineSeries* s : series_)
            for (const QPointF& p : s->points()) {
                if (!any) xMin = xMax = p.x(), yMin = yMax = p.y();
                xMin = std::min(xMin, p.x());
                xMax = std::max(xMax, p.x());
                yMin = std::min(yMin, p.y());
                yMax = std::max(yMax, p.y());
                any = true;
            }
        if (xMax == xMin) xMax = xMin + 1;
        if (yMax == yMin) yMax = yMin + 1;
        const auto axes = chartView_->chart()->axes();
        for (QAbstractAxis* axis : axes) {
            auto* value = qobject_cast<QValueAxis*>(axis);
            if (!value) continue;
            if (axis->orientation() == Qt::Horizontal)
                value->setRange(xMin, xMax);
            else
                value->setRange(yMin, yMax);
        }
    };
    for (int i = 0; i < 2; ++i) {
        LineSeries& model = *models[i];
        QLineSeries* series = series_[i];
        renderers_[&model] = [series, &model, rescale] {
            QList<QPointF> points;
            for (const auto& [x, y] : model.points()) points.append(QPointF(x, y));
            series->replace(points);
            rescale();
        };
    }
    renderers_[&form_.Chart1] = [this] {
        if (form_.Chart1.aligned()) chartView_->raise();
        // Lay the chart out for its new series before painting it now.
        chartView_->chart()->layout()->activate();
        chartView_->viewport()->repaint();
    };
    for (Control* c : {static_cast<Control*>(&form_.Label21), static_cast<Control*>(&form_.CGauge2),
                       static_cast<Control*>(&form_.CGauge1), static_cast<Control*>(&form_.CGauge3),
                       static_cast<Control*>(&form_.Button2)})
        widgets_.at(c)->raise();
    chartView_->stackUnder(start);
}

void MainWindow::redraw(const Control& control) {
    const auto widget = widgets_.find(&control);
    if (widget != widgets_.end()) {
        QWidget* w = widget->second;
        const QSignalBlocker blocker(w);
        // Controls whose place the model gives (containers, gauges, the chart) follow it.
        const Bounds& b = control.bounds();
        const QRect place(b.left, b.top, b.width, b.height);
        if (b.width > 0 && w->geometry() != place) w->setGeometry(place);
        w->setEnabled(control.enabled());
        w->setVisible(control.visible());
    }
    const auto render = renderers_.find(&control);
    if (render != renderers_.end()) {
        const QSignalBlocker blocker(widget != widgets_.end() ? widget->second : nullptr);
        render->second();
    }
}

void MainWindow::bindModel() {
    for (Control* control : form_.controls()) {
        control->setObserver([this](const Control& c) { redraw(c); });
        redraw(*control);
    }
}

}  // namespace lumiva
