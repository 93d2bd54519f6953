/*
 * Builds SVG pictures as plain text. An axis turns values into pixels and Px writes them, while
 * Opening starts a document that its caller must finish with the closing svg tag. Stacked then
 * works on finished documents only. Nothing here keeps state.
 */
#include "cli/report/svg.h"

#include "cli/report/common.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace kinetra::svg {

// Linear in log10(v): on an axis from 10^3 to 10^6 between pixels 80 and 840, 10^4 lies a third of
// the way, at 333.3. v must be positive and high above low. Values outside the ends are not held
// back and land outside the pixels.
double LogAxis::At(double v) const {
    return from + (std::log10(v) - low) / (high - low) * (to - from);
}

LogAxis Decades(const std::vector<double>& values, double from, double to) {
    double low = INFINITY, high = -INFINITY;
    for (double v : values)
        if (std::isfinite(v) && v > 0)
            low = std::min(low, v), high = std::max(high, v);
    // low is still infinite when no value could be used; 1 to 10 then stands in.
    if (!std::isfinite(low))
        low = 1, high = 10;
    double a = std::floor(std::log10(low)), b = std::ceil(std::log10(high));
    // A single exact power of ten, such as 100, has the same floor and ceiling. Without the extra
    // decade At would divide by zero.
    if (b <= a)
        b = a + 1;
    return {a, b, from, to};
}

std::string Px(double v) {
    return report::Number(v, 1);
}

std::string DecadeText(int exponent) {
    static const char* const text[] = {"1", "10", "100", "1k", "10k", "100k", "1M", "10M", "100M"};
    // Exponents outside the table are written as they are, as in "1e9".
    return exponent >= 0 && exponent <= 8 ? text[exponent] : "1e" + std::to_string(exponent);
}

std::string Opening(const std::string& title, const std::string& subtitle) {
    std::ostringstream out;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kPlotWidth << "\" height=\""
        << kPlotHeight << "\" viewBox=\"0 0 " << kPlotWidth << " " << kPlotHeight
        << "\" font-family=\"Liberation Sans, Arial, sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << kPlotWidth / 2 << "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">"
        << Escaped(title) << "</text>\n"
        << "<text x=\"" << kPlotWidth / 2 << "\" y=\"42\" text-anchor=\"middle\" fill=\"#555\">"
        << Escaped(subtitle) << "</text>\n";
    return out.str();
}

std::string Stacked(const std::vector<std::string>& pictures, double width, double height) {
    // A single picture is returned unchanged, without an outer element.
    if (pictures.size() == 1)
        return pictures.front();
    const std::string total = Px(height * double(pictures.size()));
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Px(width) +
                      "\" height=\"" + total + "\" viewBox=\"0 0 " + Px(width) + " " + total +
                      "\">\n";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // Each its own <svg>, placed by its y.
        std::string picture = pictures[i];
        // The search text is five characters long, so the y attribute goes in just behind its
        // space. The second picture of height 550 is placed at y 550.
        const std::size_t at = picture.find("<svg ");
        if (at != std::string::npos)
            picture.insert(at + 5, "y=\"" + Px(height * double(i)) + "\" ");
        out += picture;
    }
    return out + "</svg>\n";
}

std::string Escaped(const std::string& text) {
    std::string out;
    // Goes through the input once, so the ampersand of a replacement is not escaped again. Single
    // quotes pass unchanged, so attribute values must stand in double quotes.
    for (char c : text)
        out += c == '&'   ? std::string("&amp;")
               : c == '<' ? std::string("&lt;")
               : c == '>' ? std::string("&gt;")
               : c == '"' ? std::string("&quot;")
                          : std::string(1, c);
    return out;
}

} // namespace kinetra::svg
