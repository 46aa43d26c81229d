#include "app/layout.h"

namespace lumiva {

namespace {

constexpr Placement kLayout[] = {
    // the window's client area
    {"Panel1", {0, 0, 699, 449}},
    // on Panel1: the containers, the output format, START with its gauges and status, the results,
    // the chart
    {"GroupBox1", {3, 0, 409, 185}},
    {"GroupBox2", {3, 185, 409, 225}},
    {"Panel2", {414, 5, 283, 61}},
    {"Panel6", {414, 139, 283, 54}},
    {"RadioGroup5", {414, 64, 123, 73}},
    {"Button2", {544, 72, 153, 62}},
    {"Label21", {548, 69, 145, 15}},
    {"CGauge2", {544, 84, 145, 17}},
    {"CGauge1", {544, 100, 145, 17}},
    {"CGauge3", {544, 116, 145, 17}},
    {"Label20", {8, 416, 130, 15}},
    {"Label7", {140, 416, 36, 15}},
    {"Label9", {190, 416, 140, 15}},
    {"Label10", {332, 416, 60, 15}},
    {"Label12", {8, 432, 116, 15}},
    {"Label13", {124, 432, 28, 15}},
    {"Label14", {152, 432, 24, 15}},
    {"Label15", {178, 432, 20, 15}},
    {"Label16", {198, 432, 24, 15}},
    {"Chart1", {414, 192, 283, 257}},
    // in GroupBox1, "Angular Data"
    {"RadioGroup2", {8, 14, 112, 84}},
    {"RadioGroup4", {8, 100, 112, 50}},
    {"Label27", {122, 20, 28, 15}},
    {"Edit6", {152, 17, 50, 19}},
    {"Label29", {122, 43, 28, 15}},
    {"Edit8", {152, 40, 50, 19}},
    {"RadioGroup6", {212, 12, 100, 50}},
    {"Label8", {122, 69, 130, 15}},
    {"CSpinEdit4", {258, 66, 50, 19}},
    {"Label23", {312, 69, 30, 15}},
    {"Label11", {122, 93, 20, 15}},
    {"Edit7", {142, 90, 40, 19}},
    {"Label17", {188, 93, 20, 15}},
    {"Edit12", {208, 90, 40, 19}},
    {"Label26", {256, 93, 26, 15}},
    {"Edit14", {282, 90, 40, 19}},
    {"Label30", {328, 93, 26, 15}},
    {"Edit15", {354, 90, 40, 19}},
    {"Label6", {122, 117, 76, 15}},
    {"ComboBoxEx1", {200, 114, 200, 21}},
    {"Label5", {122, 141, 76, 15}},
    {"ComboBoxEx2", {200, 138, 200, 21}},
    {"CheckBox5", {8, 163, 206, 17}},
    {"CheckBox3", {218, 163, 96, 17}},
    {"CheckBox4", {318, 163, 80, 17}},
    // in GroupBox2, "Spatial Data"
    {"RadioGroup1", {8, 14, 112, 50}},
    {"Label32", {122, 20, 62, 15}},
    {"Edit9", {186, 17, 60, 19}},
    {"Label28", {250, 20, 20, 15}},
    {"Label25", {122, 43, 62, 15}},
    {"Edit10", {186, 40, 60, 19}},
    {"Label31", {250, 43, 20, 15}},
    {"CheckBox6", {280, 18, 110, 17}},
    {"Label33", {280, 43, 44, 15}},
    {"CSpinEdit6", {324, 40, 40, 19}},
    {"Edit13", {368, 40, 32, 19}},
    {"RadioGroup3", {8, 70, 190, 66}},
    {"RadioGroup7", {204, 70, 112, 66}},
    {"Label19", {322, 76, 20, 15}},
    {"Edit2", {344, 73, 56, 19}},
    {"Label22", {322, 100, 20, 15}},
    {"Edit1", {344, 97, 56, 19}},
    {"Label3", {8, 151, 78, 15}},
    {"ComboBoxEx3", {88, 148, 200, 21}},
    {"Label2", {8, 175, 78, 15}},
    {"ComboBoxEx4", {88, 172, 200, 21}},
    {"CheckBox7", {300, 150, 90, 17}},
    // in Panel2, rays and flux
    {"Label1", {8, 10, 90, 15}},
    {"CSpinEdit3", {100, 7, 100, 20}},
    {"CheckBox2", {8, 36, 152, 17}},
    {"CSpinEdit5", {162, 34, 66, 20}},
    {"Label18", {234, 37, 40, 15}},
    // in Panel6, the output path: the TracePro and the Zemax path's edits share one place,
    // and only the chosen format's is shown
    {"Label4", {8, 6, 200, 15}},
    {"Edit4", {8, 24, 267, 21}},
    {"Edit3", {8, 24, 267, 21}},
    // in Chart1
    {"Label24", {64, 8, 200, 15}},
    {"Label36", {8, 24, 20, 15}},
};

}  // namespace

std::span<const Placement> windowLayout() { return kLayout; }

std::optional<Bounds> designedBounds(std::string_view control) {
    for (const Placement& placement : kLayout)
        if (placement.control == control) return placement.bounds;
    return std::nullopt;
}

std::vector<Bounds> radioItemPlaces(const Bounds& group, std::size_t items, int captionHeight) {
    std::vector<Bounds> places;
    if (items == 0) return places;
    const int n = static_cast<int>(items);
    // The caption's line and a small margin below the last item are not shared out; what
    // is left over after the equal shares is split above and below.
    const int spread = group.height - captionHeight - 5;
    const int share = spread / n;
    const int top = captionHeight + 1 + (spread % n) / 2;
    for (int i = 0; i < n; ++i) places.push_back({8, top + i * share, group.width - 12, share});
    return places;
}

}  // namespace lumiva
