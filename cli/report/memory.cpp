/*
 * Presents a memory curve as a text table, as JSON and as an SVG plot, and words the sentences
 * about load widths and the memory cap. The table matches plateaus to the kernel's caches by level
 * name and lists the caches left over after them. The plot maps sizes and figures through
 * logarithmic axes and paints from back to front: marks and grid, value axes, caches, plateaus,
 * curves, legend. Table, cap text and plot take the first point as the smallest set and the last
 * as the largest, so the points must be in ascending order of size.
 */
#include "cli/report/memory.h"

#include "cli/record/fields.h"
#include "cli/report/common.h"
#include "cli/report/svg.h"
#include "platform/core/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace kinetra {

using report::Number;

std::string SizeText(std::size_t bytes) {
    const char* const units[] = {"bytes", "KiB", "MiB", "GiB"};
    double v = double(bytes);
    int unit = 0;
    // The bound on unit keeps the index inside the array, so larger sizes stay in GiB: 2 TiB comes
    // out as 2048 GiB.
    while (v >= 1024 && unit < 3)
        v /= 1024, ++unit;
    // The decimal is dropped where it would say nothing: 1.97 is within 0.05 of 2 and loses it,
    // 1.5 keeps it, and from 100 up no value has one.
    const bool whole = std::fabs(v - std::round(v)) < 0.05 || v >= 100;
    return Number(v, whole ? 0 : 1) + " " + units[unit];
}

namespace {

// The kernel's cache of a plateau's name ("L2"), or nullptr.
const CacheLevel* CacheOf(const MemoryCurve& curve, const std::string& name) {
    // The result points into curve.caches, so it is good only while the curve lives and is
    // unchanged. Of two caches with the same level name the first is taken.
    for (const CacheLevel& c : curve.caches)
        if (name == LevelName(c.level))
            return &c;
    return nullptr;
}

// A cache in the table's last column, beside its level's name: "32 MiB unified, 15 CPUs".
std::string CacheColumn(const CacheLevel& c) {
    std::string type = c.type;
    // The unsigned char matters: std::tolower is undefined for a negative char other than EOF.
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    std::string text = SizeText(c.bytes) + " " + type;
    if (c.sharedBy > 1)
        text += ", " + std::to_string(c.sharedBy) + " CPUs";
    return text;
}

// A row of the table without the blanks its empty last columns leave.
std::string Trimmed(const std::string& line) {
    // On a line of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves
    // just the line feed.
    return line.substr(0, line.find_last_not_of(" \n") + 1) + "\n";
}

// A figure that was not measured may be NaN; it is shown as a dash.
std::string Figure(double v, int decimals) {
    return std::isfinite(v) ? Number(v, decimals) : std::string("-");
}

} // namespace

std::string LoadsText(const MemoryCurve& curve) {
    std::map<int, int> sets; // width: sets it read fastest
    for (const MemoryPoint& p : curve.points)
        if (p.loadBits > 0)
            ++sets[p.loadBits];
    // With one width, or none recorded by the points, a single width is named; in the second case
    // it is the curve's own.
    if (sets.size() <= 1)
        return std::to_string(sets.empty() ? curve.loadBits : sets.begin()->first) + "-bit loads";
    std::string text = "the fastest loads a set (";
    // The map is sorted by width, so walking it backwards puts the widest loads first.
    for (auto w = sets.rbegin(); w != sets.rend(); ++w)
        text += (w == sets.rbegin() ? "" : ", ") + std::to_string(w->first) + "-bit " +
                std::to_string(w->second);
    return text + ")";
}

std::string MemoryCapText(const MemoryCurve& curve) {
    // Without points the end is worked out from the room: 8 GiB of room gives 4 GiB, which agrees
    // with the "half" in the sentence.
    const std::size_t last = curve.points.empty() ? curve.roomBytes / 2 : curve.points.back().bytes;
    return "the sets end at " + SizeText(last) + ", half of the " + SizeText(curve.roomBytes) +
           (curve.cgroupLimitBytes > 0
                ? " left under a memory limit of " + SizeText(curve.cgroupLimitBytes)
                : std::string(" of memory that is free"));
}

std::string MemoryTable(const MemoryCurve& curve) {
    std::ostringstream out;
    // For a curve that did not run, only the message is used.
    if (!curve.ran)
        return "memory: not run: " + curve.message + "\n";
    if (curve.points.empty())
        out << "memory: no working set measured in " << Number(curve.seconds, 1) << " s\n";
    else
        out << "memory: " << curve.points.size() << " working sets of "
            << SizeText(curve.points.front().bytes) << " to " << SizeText(curve.points.back().bytes)
            << " in " << Number(curve.seconds, 1) << " s\n";
    const std::string pages =
        (curve.hugePageBytes > 0 ? "huge pages for " + SizeText(curve.hugePageBytes) + " of " +
                                       SizeText(curve.bufferBytes)
                                 : std::string("no huge pages")) +
        ", " + LoadsText(curve);
    // Six blanks of indent and 74 characters of text make a line of 80.
    for (const std::string& part : platform::Wrapped(pages, 74))
        out << "      " << part << "\n";
    const bool all = curve.threads > 1;
    // snprintf cuts a row that is too long for this buffer and still ends the string; Trimmed then
    // puts the line feed back.
    char line[256];
    // The star takes its width from an int argument ahead of the string, so each call must pass
    // the pair. The heading, the plateaus and the leftover caches share this format, which keeps
    // their columns aligned.
    const char* const row = "%-7s %-16s %9s %8s %*s  %s\n";
    std::string allHead;
    // The heading also sets the column's width: "x8 MB/s" makes it 7. On one thread it stays
    // empty, and the column has width 0.
    if (all)
        allHead.append("x").append(std::to_string(curve.threads)).append(" MB/s");
    std::snprintf(line, sizeof line, row, "level", "working sets", "MB/s", "ns/load",
                  int(allHead.size()), allHead.c_str(), "the kernel's cache");
    out << Trimmed(line);
    for (const MemoryPlateau& p : curve.plateaus) {
        const CacheLevel* cache = CacheOf(curve, p.name);
        // The temporary strings behind these c_str() calls live until the end of the full
        // expression, so they outlast the call.
        std::snprintf(line, sizeof line, row, p.name.c_str(),
                      (SizeText(p.fromBytes) + "-" + SizeText(p.toBytes)).c_str(),
                      Figure(p.mbPerSecond, 0).c_str(), Figure(p.nsPerLoad, 2).c_str(),
                      int(allHead.size()), all ? Figure(p.allMbPerSecond, 0).c_str() : "",
                      cache ? CacheColumn(*cache).c_str() : "");
        out << Trimmed(line);
    }
    // A cache that no plateau is named after still gets a row, so that the table shows what the
    // kernel reports even where the curve has no step for it.
    for (const CacheLevel& c : curve.caches) {
        bool found = false;
        for (const MemoryPlateau& p : curve.plateaus)
            found = found || p.name == LevelName(c.level);
        if (!found) {
            std::snprintf(line, sizeof line, row, LevelName(c.level).c_str(), "no plateau", "", "",
                          int(allHead.size()), "", CacheColumn(c).c_str());
            out << Trimmed(line);
        }
    }
    std::vector<std::string> notes;
    // The curve of all threads can stop at a smaller set than that of one thread; the note
    // explains why the larger sets lack its figure.
    if (all && !curve.points.empty() && curve.allLargest < curve.points.back().bytes)
        notes.push_back("the " + std::to_string(curve.threads) + " threads' curve ends at " +
                        SizeText(curve.allLargest) +
                        " a thread: more would not fit in half the free memory");
    if (curve.capped)
        notes.push_back(MemoryCapText(curve));
    if (!curve.message.empty())
        notes.push_back("note: " + curve.message);
    for (const std::string& note : notes)
        for (const std::string& part : platform::Wrapped(note, 74))
            out << "      " << part << "\n";
    return out.str();
}

// Written with kBoth, so the report and the record get the same memory member, and the caller has
// no kind to pass.
Json MemoryJson(const MemoryCurve& curve) {
    return record::Written(curve, record::MemoryFields(), record::kBoth);
}

using svg::Decades;
using svg::DecadeText;
using svg::Escaped;
using svg::LogAxis;
using svg::Px;

std::string MemoryPlot(const MemoryCurve& curve, const std::string& title) {
    constexpr double kLeft = 86, kRight = 794, kTop = 64, kBottom = 430;
    std::vector<double> bandwidths, latencies;
    // The curves of one thread and of all threads are pooled to get one scale, so their heights
    // can be compared; latency has a scale of its own.
    for (const MemoryPoint& p : curve.points) {
        bandwidths.push_back(p.mbPerSecond);
        bandwidths.push_back(p.allMbPerSecond);
        latencies.push_back(p.nsPerLoad);
    }
    // An empty curve gets the range 4 KiB to 8 KiB, which avoids the logarithm of 0 and keeps the
    // two ends of the axis apart.
    const double smallest = curve.points.empty() ? 4096 : double(curve.points.front().bytes);
    const double largest = curve.points.empty() ? 4096 * 2 : double(curve.points.back().bytes);
    const LogAxis x{std::log10(smallest), std::log10(largest), kLeft, kRight};
    // The bottom is passed before the top because y grows downwards in SVG: the low end of the
    // scale belongs at the larger y.
    const LogAxis bw = Decades(bandwidths, kBottom, kTop);
    const LogAxis ns = Decades(latencies, kBottom, kTop);
    const char* const kBandwidth = "#1f5fa8";
    const char* const kAll = "#2e8b3e";
    const char* const kLatency = "#c8401e";

    std::ostringstream svg;
    svg << svg::Opening("Memory: read bandwidth and load latency against the working set",
                        title + ", " + LoadsText(curve) +
                            (curve.hugePageBytes > 0 ? ", huge pages" : ""));
    // The working-set axis: a mark at every power of four.
    svg << "<g id=\"x-axis\" stroke=\"#999\">\n<line x1=\"" << kLeft << "\" y1=\"" << kBottom
        << "\" x2=\"" << kRight << "\" y2=\"" << kBottom << "\" stroke=\"black\"/>\n";
    // Counting starts at 1 KiB and skips what lies below the smallest set. The factors 1.001 and
    // 0.999 leave some slack, so that a mark right at either end is kept. From 4 KiB to 256 MiB
    // this gives nine marks.
    for (double b = 1024; b <= largest * 1.001; b *= 4) {
        if (b < smallest * 0.999)
            continue;
        // The axis limits are logarithms, but At takes the plain value.
        const double at = x.At(b);
        svg << "<line x1=\"" << Px(at) << "\" y1=\"" << kTop << "\" x2=\"" << Px(at) << "\" y2=\""
            << kBottom + 5 << "\" stroke=\"#e4e4e4\"/>\n"
            << "<text x=\"" << Px(at) << "\" y=\"" << kBottom + 20
            << "\" text-anchor=\"middle\" stroke=\"none\" fill=\"black\">"
            << SizeText(std::size_t(b)) << "</text>\n";
    }
    svg << "<text x=\"" << (kLeft + kRight) / 2 << "\" y=\"" << kBottom + 76
        << "\" text-anchor=\"middle\" stroke=\"none\" fill=\"black\">working set (log "
           "scale)</text>\n"
        << "</g>\n";
    // The two value axes, a mark at every decade.
    const auto valueAxis = [&svg](const char* id, const LogAxis& axis, double at, bool left,
                                  const char* colour, const std::string& unit) {
        svg << "<g id=\"" << id << "\" fill=\"" << colour << "\">\n<line x1=\"" << at << "\" y1=\""
            << kTop << "\" x2=\"" << at << "\" y2=\"" << kBottom << "\" stroke=\"" << colour
            << "\"/>\n";
        // The casts drop any fraction, so the loop reads the limits as whole powers of ten.
        for (int e = int(axis.low); e <= int(axis.high); ++e) {
            const double y = axis.At(std::pow(10.0, e));
            svg << "<line x1=\"" << at - 4 << "\" y1=\"" << Px(y) << "\" x2=\"" << at + 4
                << "\" y2=\"" << Px(y) << "\" stroke=\"" << colour << "\"/>\n"
                << "<text x=\"" << (left ? at - 8 : at + 8) << "\" y=\"" << Px(y + 4)
                << "\" text-anchor=\"" << (left ? "end" : "start") << "\">" << DecadeText(e)
                << "</text>\n";
            // Between the decades: a short mark at 2 to 9 of them, the 2 and the 5 written.
            for (int m = 2; m <= 9; ++m) {
                const double v = m * std::pow(10.0, e);
                // Stops the short marks at the top of the axis: with a high of 2, the last decade
                // starts at 100, and 200 has a logarithm of about 2.3. The 1e-9 absorbs rounding
                // in log10.
                if (std::log10(v) > axis.high + 1e-9)
                    break;
                const double ym = axis.At(v);
                // The marks point away from the plot, to the left on the left axis and to the
                // right on the right one.
                svg << "<line x1=\"" << (left ? at - 2 : at) << "\" y1=\"" << Px(ym) << "\" x2=\""
                    << (left ? at : at + 2) << "\" y2=\"" << Px(ym) << "\" stroke=\"" << colour
                    << "\"/>\n";
                if (m == 2 || m == 5)
                    svg << "<text x=\"" << (left ? at - 5 : at + 5) << "\" y=\"" << Px(ym + 3)
                        << "\" font-size=\"9\" text-anchor=\"" << (left ? "end" : "start") << "\">"
                        << m << "</text>\n";
            }
        }
        svg << "<text transform=\"translate(" << (left ? at - 58 : at + 62) << " "
            << (kTop + kBottom) / 2 << ") rotate(-90)\" text-anchor=\"middle\">" << unit
            << "</text>\n</g>\n";
    };
    // Grid lines across the plot at the latency axis's decades and their 2 and 5: the values
    // the plateaus are read off.
    svg << "<g id=\"grid\" stroke=\"#eeeeee\">\n";
    for (int e = int(ns.low); e <= int(ns.high); ++e)
        for (int m : {1, 2, 5}) {
            const double v = m * std::pow(10.0, e);
            // The last decade's 2 and 5 lie above the axis and are skipped; the slack keeps the
            // lines exactly at its ends.
            if (std::log10(v) < ns.low - 1e-9 || std::log10(v) > ns.high + 1e-9)
                continue;
            svg << "<line x1=\"" << kLeft << "\" y1=\"" << Px(ns.At(v)) << "\" x2=\"" << kRight
                << "\" y2=\"" << Px(ns.At(v)) << "\"/>\n";
        }
    svg << "</g>\n";
    // Drawn after the grid, as SVG paints later elements over earlier ones.
    valueAxis("bandwidth-axis", bw, kLeft, true, kBandwidth,
              "read bandwidth, MB/s of 2^20 bytes (log scale)");
    valueAxis("latency-axis", ns, kRight, false, kLatency, "load latency, ns (log scale)");
    // The caches the kernel reports, where the curve should step.
    svg << "<g id=\"caches\">\n";
    for (const CacheLevel& c : curve.caches) {
        // A cache outside the measured sizes has no place on the axis: with sets up to 8 MiB, one
        // of 32 MiB would land right of the plot.
        if (double(c.bytes) < smallest || double(c.bytes) > largest)
            continue;
        const double at = x.At(double(c.bytes));
        svg << "<line class=\"cache\" x1=\"" << Px(at) << "\" y1=\"" << kTop << "\" x2=\"" << Px(at)
            << "\" y2=\"" << kBottom
            << "\" stroke=\"#777\" stroke-width=\"2\" stroke-dasharray=\"5 4\"/>\n"
            << "<text x=\"" << Px(at + 3) << "\" y=\"" << kTop + 12 << "\" fill=\"#555\">L"
            << c.level << " " << SizeText(c.bytes) << "</text>\n";
    }
    svg << "</g>\n";
    // The plateaus found, under the working-set axis.
    svg << "<g id=\"plateaus\" fill=\"#333\" text-anchor=\"middle\">\n";
    for (const MemoryPlateau& p : curve.plateaus) {
        // The label is centred between the two positions, not the two sizes: on the log scale, the
        // middle of 4 KiB to 64 KiB is 16 KiB.
        const double a = x.At(double(p.fromBytes)), b = x.At(double(p.toBytes));
        // The bar and its two lines of text, at 30, 44 and 56 below the plot, fit between the size
        // labels at 20 and the axis title at 76; moving one means checking the others.
        svg << "<line x1=\"" << Px(a) << "\" y1=\"" << kBottom + 30 << "\" x2=\"" << Px(b)
            << "\" y2=\"" << kBottom + 30 << "\" stroke=\"#333\" stroke-width=\"3\"/>\n"
            << "<text x=\"" << Px((a + b) / 2) << "\" y=\"" << kBottom + 44 << "\">"
            << Escaped(p.name) << "</text>\n"
            << "<text x=\"" << Px((a + b) / 2) << "\" y=\"" << kBottom + 56
            << "\" font-size=\"10\">" << Figure(p.mbPerSecond, 0) << " MB/s, "
            << Figure(p.nsPerLoad, p.nsPerLoad < 10 ? 2 : 1) << " ns</text>\n";
    }
    svg << "</g>\n";
    // The member pointer picks the figure to draw, so that one lambda serves all three curves.
    const auto series = [&](const char* id, const LogAxis& axis, double MemoryPoint::*of,
                            const char* colour, bool dashed) {
        std::string points;
        std::ostringstream dots;
        for (const MemoryPoint& p : curve.points) {
            const double v = p.*of;
            // A log scale has no place for zero or less. A skipped point leaves no gap: the line
            // joins its neighbours directly.
            if (!std::isfinite(v) || v <= 0)
                continue;
            // The same rounded text goes into the line and the dot, so each dot sits exactly on
            // its corner.
            const std::string px = Px(x.At(double(p.bytes))), py = Px(axis.At(v));
            if (!points.empty())
                points += ' ';
            points += px + "," + py;
            dots << "<circle cx=\"" << px << "\" cy=\"" << py << "\" r=\"2.5\"/>\n";
        }
        // A curve without a usable figure leaves no group behind, not even an empty one.
        if (points.empty())
            return;
        svg << "<g id=\"" << id << "\" fill=\"" << colour << "\">\n<polyline points=\"" << points
            << "\" fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\""
            << (dashed ? " stroke-dasharray=\"6 3\"" : "") << "/>\n"
            << dots.str() << "</g>\n";
    };
    series("bandwidth", bw, &MemoryPoint::mbPerSecond, kBandwidth, false);
    series("bandwidth-all", bw, &MemoryPoint::allMbPerSecond, kAll, true);
    series("latency", ns, &MemoryPoint::nsPerLoad, kLatency, false);
    // The legend.
    struct Entry {
        const char* colour;
        std::string text;
    };
    // The order here is the order from left to right. The entry for all threads is inserted
    // second, which keeps the two bandwidths side by side.
    std::vector<Entry> legend = {{kBandwidth, "read bandwidth, one thread"},
                                 {kLatency, "load latency (random chase)"}};
    if (curve.threads > 1)
        legend.insert(
            legend.begin() + 1,
            {kAll, "read bandwidth, " + std::to_string(curve.threads) + " threads at once"});
    // The legend: one row under the plot.
    svg << "<g id=\"legend\">\n";
    const double legendY = kBottom + 98;
    for (std::size_t i = 0; i < legend.size(); ++i) {
        // Entries are 240 apart, so three start at 86, 326 and 566; a fourth would start at 806,
        // past the plot's right edge at 794.
        const double at = kLeft + 240 * double(i);
        svg << "<rect x=\"" << at << "\" y=\"" << legendY - 6
            << "\" width=\"18\" height=\"4\" fill=\"" << legend[i].colour << "\"/>\n<text x=\""
            << at + 24 << "\" y=\"" << legendY << "\">" << Escaped(legend[i].text) << "</text>\n";
    }
    svg << "</g>\n</svg>\n";
    return svg.str();
}

} // namespace kinetra
