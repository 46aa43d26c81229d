/*
 * Formats one figure into a fixed stack buffer with snprintf.
 */
#include "verification/check_text.h"

#include <cstdio>

namespace lumiva {

std::string figureText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

}  // namespace lumiva
