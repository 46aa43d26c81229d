#pragma once
// Where every control of the window sits: left, top, width and height in pixels, relative
// to the container it lies in. The one table the window model, the desktop window and the
// tests take their bounds from.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "controls/control.h"

namespace lumiva {

struct Placement {
    std::string_view control;
    Bounds bounds;
};

std::span<const Placement> windowLayout();

// The designed bounds of a control, by its name; nullopt for one that is not drawn at a
// place of its own (menu items, chart series, file lists).
std::optional<Bounds> designedBounds(std::string_view control);

// Where the items of a radio group lie inside it, in one column: spread evenly over the
// group's height below its caption, as the desktop class library arranged them (item i of
// n at top + i × (height − caption) / n), each as high as its share.
std::vector<Bounds> radioItemPlaces(const Bounds& group, std::size_t items, int captionHeight);

}  // namespace lumiva
