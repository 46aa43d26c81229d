#pragma once
// Where every control of the window sits: left, top, width and height in pixels, relative
// to the container it lies in. The one table the window model, the desktop window and the
// tests take their bounds from.

#include <optional>
#include <span>
#include <string_view>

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

}  // namespace lumiva
