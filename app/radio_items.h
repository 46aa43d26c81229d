#pragma once
// The items of the window's radio groups by name, and the one mapping from a group's
// selected item to the run's choice.

#include "generation/run_parameters.h"

namespace lumiva {

// RadioGroup2, angular "Type".
namespace typeItem {
inline constexpr int kLambertian = 0, kUniform = 1, kUserDefined = 2, kGaussian = 3;
}
// RadioGroup1, "Shape".
namespace shapeItem {
inline constexpr int kRectangular = 0, kElliptical = 1;
}
// RadioGroup4, "Symmetry".
namespace symmetryItem {
inline constexpr int kElliptical = 0, kRectangular = 1;
}
// RadioGroup6, "NA Limits".
namespace limitsItem {
inline constexpr int kRectangle = 0, kEllipse = 1;
}
// RadioGroup5, "Rayset Format".
namespace formatItem {
inline constexpr int kTracePro = 0, kZemax = 1;
}
// RadioGroup7, spatial "Type".
namespace spatialTypeItem {
inline constexpr int kGaussian = 0, kUniform = 1, kUserDefined = 2;
}

// A group's one named item decides; any other item means the other choice.
inline Shape shapeOfItem(int item) {
    return item == shapeItem::kRectangular ? Shape::Rectangular : Shape::Elliptical;
}
inline Symmetry symmetryOfItem(int item) {
    return item == symmetryItem::kElliptical ? Symmetry::Elliptical : Symmetry::Rectangular;
}
inline NaLimits limitsOfItem(int item) {
    return item == limitsItem::kRectangle ? NaLimits::Rectangle : NaLimits::Ellipse;
}
inline OutputFormat formatOfItem(int item) {
    return item == formatItem::kZemax ? OutputFormat::Zemax : OutputFormat::TracePro;
}
inline AngularType angularTypeOfItem(int item) {
    switch (item) {
        case typeItem::kLambertian:
            return AngularType::Lambertian;
        case typeItem::kUniform:
            return AngularType::Uniform;
        case typeItem::kGaussian:
            return AngularType::Gaussian;
        default:
            return AngularType::UserDefined;
    }
}

}  // namespace lumiva
