// What the SVG pictures share: logarithmic axes, coordinates as written, text made safe.
#pragma once

#include <string>
#include <vector>

namespace kinetra::svg {

// The size of every picture: one of them fits a screen beside a terminal.
inline constexpr double kPlotWidth = 880, kPlotHeight = 550;

// A logarithmic axis: a value's position between two pixels.
struct LogAxis {
    double low, high; // log10 of the ends
    double from, to;  // pixels
    double At(double v) const;
};

// The decades that hold every finite positive value, at least one.
LogAxis Decades(const std::vector<double>& values, double from, double to);

// A coordinate as written: to a tenth of a pixel.
std::string Px(double v);

// 1, 10, 100, 1k, 10k, 100k, 1M: 10^exponent, as an axis says it.
std::string DecadeText(int exponent);

// A picture's start, kPlotWidth by kPlotHeight on white: its title, and under it in grey what
// it is of (both plain text, escaped here).
std::string Opening(const std::string& title, const std::string& subtitle);

// Pictures of `width` by `height` each (SVG documents this program made), one under another in
// one picture.
std::string Stacked(const std::vector<std::string>& pictures, double width, double height);

// `text` as XML text or an attribute's value.
std::string Escaped(const std::string& text);

} // namespace kinetra::svg
