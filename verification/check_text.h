#pragma once
// Figures as the check's sentences give them (the target's description, the verdict's
// reason): four significant digits, as printf's "%.4g" writes them.

#include <string>

namespace lumiva {

std::string figureText(double value);

}  // namespace lumiva
