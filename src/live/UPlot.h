#pragma once

#include "live/ULiveParts.h"
#include "monitor/PlotView.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace lumarsel {

// The series of a store drawn over time: round ticks on both axes, a line
// for each series and its legend; the mouse wheel (or + and -) zooms the
// time axis around the pointer (or the middle), 0 follows the bus again.
class Plot_Widget : public QWidget {
public:
    explicit Plot_Widget(QWidget* parent);

    const monitor::Series_Store* Store = nullptr;
    monitor::Plot_Window Window;
    QString Empty_Text; // drawn while no series is chosen
    // The time the plot follows: the bus's now, or the last frame of a trace.
    std::function<monitor::Micros()> Now = [] { return monitor::Wall_Now(); };

    monitor::Plot_Range Shown() const { return Window.Range(Now()); }
    QRect Plot_Area() const;
    // The time at a column of the plot's area, and back.
    monitor::Micros Time_At(int x) const;
    static QColor Colour(size_t series);
    // Called after the range changed by the wheel or the keys.
    std::function<void()> Zoomed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Zoom(double factor, monitor::Micros at);
};

// Chosen objects and data-array positions over time, from the PDOs and SDO
// transfers the monitor sees: added and removed, held still, zoomed, saved
// as CSV and as a PNG picture.
class Live_Plot_Pane : public QWidget {
public:
    Live_Plot_Pane(Live_Bus& bus, QWidget* parent);
    void Set_Lang();
    // The monitor changed: its series.
    void Reload();
    // Draws again, with what came.
    void Update();
    // Adds the series of an object of a node.
    void Add_Object(uint8_t node, uint16_t index, uint8_t sub_index, const std::string& label);

    QLabel* L_Position;
    QSpinBox* SE_Position;
    QLabel* L_Bytes;
    QSpinBox* SE_Bytes;
    QCheckBox* CB_Signed;
    QPushButton* Btn_Plot;
    QComboBox* CB_Series;
    QPushButton* Btn_Remove;
    QCheckBox* CB_Hold;
    QPushButton* Btn_Reset;
    QPushButton* Btn_Save;
    Plot_Widget* Plot;

private:
    void Add_Positions();
    void Remove();
    void Fill_Series();
    void Save();

    Live_Bus& bus_;
};

} // namespace lumarsel
