/*
 * Turns a storage run into a text table, a JSON object and an SVG plot. The three entry points
 * don't call one another: they read the same StorageRun and share small helpers for units and
 * bins. Table and plot take their latencies from the histogram in a profile's figures, so the
 * percentiles in the table and in the plot's legend agree. For the plot, the histogram is first
 * regrouped into bins of equal width on a logarithmic scale, from which both axes are sized before
 * a line is drawn. A profile without a completed I/O keeps its place in the output, with words
 * instead of figures.
 */
#include "cli/report/storage.h"

#include "cli/record/fields.h"
#include "cli/record/keys.h"
#include "cli/report/common.h"
#include "cli/report/svg.h"
#include "platform/core/text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace kinetra {

using report::Number;

namespace {

// Microseconds, to about three significant digits.
std::string Micros(double ns) {
    // Fewer decimals as the value grows: 450 ns gives 0.45, 12345 ns gives 12.3 and 250000 ns
    // gives 250.
    const double us = ns / 1000;
    return Number(us, us >= 100 ? 0 : us >= 10 ? 1 : 2);
}

} // namespace

// Builds the table from the top down: what was run, a row per profile, then the footnotes and
// notes. Texts from the system go in as they stand; FormatTable passes the whole through
// platform::Printable, so another caller that prints to a terminal has to do the same.
std::string StorageTable(const StorageRun& run) {
    if (!run.ran)
        return "storage: not run: " + run.message + "\n";
    std::string out;
    {
        // The device is named with or without its drive, since the drive may be empty. Wrapping at
        // 78 leaves room for the two spaces before continuation lines, which makes 80 columns.
        const std::string head =
            "storage: " + (run.drive.empty() ? "" : run.drive + " ") + run.device +
            (run.testFile ? ", direct I/O, " : ", read-only, direct I/O, ") + run.engine;
        bool first = true;
        for (const std::string& part : platform::Wrapped(head, 78)) {
            out += (first ? "" : "  ") + part + "\n";
            first = false;
        }
        // The number of windows is said from two upwards, and the preset when it isn't the
        // default.
        out += "  each profile: " +
               (run.windows > 1 ? std::to_string(run.windows) + " windows of " +
                                      Number(run.secondsEach, 1) + " s, in turns"
                                : Number(run.secondsEach, 1) + " s") +
               (run.preset != "default" ? "; preset " + run.preset : "") + "\n";
    }
    // On a test file each profile writes, then reads: W and R say which (a mixed profile
    // does both, as its name says).
    const auto name = [&run](const StorageFigures& f) {
        return run.testFile && f.direction != "mixed"
                   ? f.profile + (f.direction == "write" ? " W" : " R")
                   : f.profile;
    };
    int width = 11; // the profile column: as wide as its longest name ("RND4K Q32T16 W": 14)
    for (const StorageFigures& f : run.profiles)
        width = std::max(width, int(name(f).size()));
    char line[256];
    // Heading and rows share this format, so a change of a column moves both. Behind the name the
    // columns take 66 characters: with a name of 14 a row is exactly 80 wide.
    const char* const row = "%-*s %8s %8s %7s %5s %6s %6s %6s %7s %4s\n";
    std::snprintf(line, sizeof line, row, width, "profile", "MiB/s", "MB/s", "IOPS", "range", "p50",
                  "p99", "p99.9", "max", "QD");
    out += line;
    bool mixed = false;
    for (const StorageFigures& f : run.profiles) {
        const LatencyHistogram& h = f.latency;
        // Noted before the check for figures, so that the footnote on MIX also appears when the
        // mixed profile failed.
        mixed = mixed || f.direction == "mixed";
        if (!f.Measured()) {
            // No figures to show: what stopped it, where they would be.
            std::string said = name(f);
            // Padding the name to the column's width starts the reason one space behind it;
            // further lines of the reason get as many blanks instead.
            said.resize(std::size_t(width), ' ');
            bool first = true;
            // A reason that already begins with "not run" stands alone; another gets "failed: "
            // before it, and an empty one is replaced by a general sentence.
            const std::string why = f.failure.empty() ? "failed: no I/O completed"
                                    : f.failure.rfind("not run", 0) == 0 ? f.failure
                                                                         : "failed: " + f.failure;
            for (const std::string& part : platform::Wrapped(why, 78 - width - 1)) {
                out += (first ? said : std::string(std::size_t(width), ' ')) + " " + part + "\n";
                first = false;
            }
            continue;
        }
        // The strings made here live until the call ends, which is what keeps their c_str()
        // pointers valid. The range is a fraction shown in percent, with a decimal below a tenth:
        // 0.034 gives 3.4%, 0.12 gives 12%. With one window there is no spread, hence the dash.
        std::snprintf(
            line, sizeof line, row, width, name(f).c_str(), Number(f.MibPerSecond(), 1).c_str(),
            Number(f.DecimalMbPerSecond(), 1).c_str(), Number(f.Iops(), 0).c_str(),
            f.windows.size() > 1 ? (Number(100 * f.Range(), f.Range() < 0.1 ? 1 : 0) + "%").c_str()
                                 : "-",
            Micros(h.PercentileNs(0.5)).c_str(), Micros(h.PercentileNs(0.99)).c_str(),
            Micros(h.PercentileNs(0.999)).c_str(), Micros(double(h.MaxNs())).c_str(),
            Number(f.inFlight, f.inFlight >= 100 ? 0 : 1).c_str());
        out += line;
        // A profile can have figures and a failure too: the row then covers what completed, and
        // the reason stands under it.
        if (!f.failure.empty())
            out += "      stopped early: " + f.failure + "\n";
    }
    // The footnotes, each within 80 columns.
    const std::string notes =
        std::string(
            "MiB/s of 2^20 bytes, MB/s of 10^6; the median of the windows, range their "
            "rate's spread over it; latencies in microseconds, of every I/O; QD the mean ") +
        (run.testFile ? "I/Os" : "reads") + " in flight" +
        (mixed ? "; MIX: at random, 70 % reads" : "");
    // 74 columns of text and an indent of 6 make 80.
    for (const std::string& part : platform::Wrapped(notes, 74))
        out += "      " + part + "\n";
    // What the kernel says of the same windows: the depth the device saw, and where the reads
    // came from.
    std::string depths, from;
    // Becomes true once a profile has a finite device depth; without one the line on the device's
    // counters is left out.
    bool known = false;
    for (const StorageFigures& f : run.profiles) {
        known = known || std::isfinite(f.deviceInFlight);
        // A profile without a depth gets a dash, so that the values keep the order of the rows
        // above.
        depths += (depths.empty() ? "" : ", ") +
                  (std::isfinite(f.deviceInFlight) ? Number(f.deviceInFlight, 1) : "-");
        from += (from.empty() ? "" : ", ") + f.readsFrom;
    }
    const auto said = [&out](const std::string& text) {
        for (const std::string& part : platform::Wrapped(text, 74))
            out += "      " + part + "\n";
    };
    if (known)
        said("the device's own counters: QD " + depths);
    if (!run.testFile)
        said("reads from: " + from);
    // The message serves twice: for a run that didn't happen it is the whole output, here it is a
    // note below the figures.
    for (const std::string& note : {run.message, run.note})
        if (!note.empty())
            said("note: " + note);
    return out;
}

// Run and profiles are written by the field lists of cli/record/fields.h, so a new field belongs
// there and not here. `document` goes to both calls, which keeps the object and its profiles to
// the same kind of document.
Json StorageJson(const StorageRun& run, record::Documents document) {
    Json out = record::Written(run, record::StorageRunFields(), document);
    Json profiles = Json::array();
    for (const StorageFigures& f : run.profiles)
        profiles.push_back(record::Written(Recorded(f), record::StorageProfileFields(), document));
    // Set even for a run without profiles, where it is an empty array.
    out[keys::kStorageProfiles] = profiles;
    return out;
}

namespace {

// 1 ns, 10 ns, 100 ns, 1 µs ... 1 s: 10^exponent nanoseconds, as the latency axis says it.
std::string TimeText(int exponent) {
    // Three decades share a unit: exponent 4 leaves 1 and picks the second unit, so it reads 10
    // µs; exponent 11 reads 100 s. The check below keeps the index within the four units.
    static const char* const units[] = {"ns", "\u00b5s", "ms", "s"};
    if (exponent < 0 || exponent > 11)
        return "1e" + std::to_string(exponent) + " ns";
    return svg::DecadeText(exponent % 3) + " " + units[exponent / 3];
}

// The share of a histogram's values in each twentieth of a decade, by the bin's number
// (floor(20 log10 ns)).
constexpr int kBinsADecade = 20;
// The shares add up to 1, apart from rounding, and bins without a value are absent from the map.
// 15000 ns has a log10 of about 4.176, times 20 is 83.5, so it falls in bin 83.
std::map<int, double> Shares(const LatencyHistogram& h) {
    std::map<int, double> shares;
    // Without values there is nothing to divide by; the empty map tells StoragePlot to draw no
    // line.
    if (h.Count() == 0)
        return shares;
    for (int b = 0; b < LatencyHistogram::kBuckets; ++b)
        if (const std::uint64_t n = h.BucketCount(b)) {
            const double low = double(LatencyHistogram::BucketLow(b));
            // A bucket stands for its middle, halfway to the next one's low end. The last bucket
            // has no next one, so its low end has to do.
            const double middle = b + 1 < LatencyHistogram::kBuckets
                                      ? (low + double(LatencyHistogram::BucketLow(b + 1))) / 2
                                      : low;
            // Within the values recorded: a bucket's middle may lie beyond them.
            const double at = std::clamp(middle, double(std::max<std::uint64_t>(h.MinNs(), 1)),
                                         double(h.MaxNs()));
            // Added, not assigned, because several buckets can fall in the same bin.
            shares[int(std::floor(std::log10(at) * kBinsADecade))] += double(n) / double(h.Count());
        }
    return shares;
}

} // namespace

// Works in two passes: the first gathers the shares and their extremes, which fix the axes; the
// second draws a line per profile and collects the legend. shares[i] belongs to run.profiles[i],
// so both must keep the same order.
std::string StoragePlot(const StorageRun& run, const std::string& title) {
    constexpr double kHeight = svg::kPlotHeight, kLeft = 80, kRight = 840, kTop = 64, kBottom = 390;
    // A colour a profile, the same for its writes (dashed) and its reads.
    const char* const colours[] = {"#1f5fa8", "#2e8b3e", "#c8401e", "#8a3ea8", "#a87a1f"};
    double highest = 0;
    // Start values the wrong way round: if they stay so, no profile had an I/O and the axis falls
    // back to 1 µs to 1 ms. Otherwise bins 83 to 121 give the decades 4 to 7, 10 µs to 10 ms.
    int firstBin = INT_MAX, lastBin = INT_MIN;
    std::vector<std::map<int, double>> shares;
    for (const StorageFigures& f : run.profiles) {
        shares.push_back(Shares(f.latency));
        for (const auto& [bin, share] : shares.back()) {
            highest = std::max(highest, share);
            firstBin = std::min(firstBin, bin);
            lastBin = std::max(lastBin, bin);
        }
    }
    // The latency axis: the decades that hold every bin whole.
    const svg::LogAxis x =
        firstBin > lastBin ? svg::LogAxis{3, 6, kLeft, kRight}
                           : svg::LogAxis{std::floor(double(firstBin) / kBinsADecade),
                                          std::max(std::ceil(double(lastBin + 1) / kBinsADecade),
                                                   std::floor(double(firstBin) / kBinsADecade) + 1),
                                          kLeft, kRight};
    // The share axis: to the next 5 % (or 1 % below 5 %), a mark at each step.
    const double step = highest > 0.05 ? 0.05 : 0.01;
    // A highest share of 12 % takes steps of 5 % and a top of 15 %. The small subtraction stops a
    // rounding error from adding a step when the share lies on a mark. At least one step remains,
    // so the division by `top` below is sound with no data at all.
    const double top = std::max(step, std::ceil(highest / step - 1e-9) * step);
    // SVG counts y downwards: share 0 lies at kBottom and `top` at kTop.
    const auto y = [&](double share) { return kBottom - share / top * (kBottom - kTop); };
    using svg::Px;

    std::ostringstream out;
    // Passed unescaped, as svg::Opening escapes both texts itself.
    out << svg::Opening("Storage: the latency of every I/O, by profile",
                        run.device + ", " + run.engine + ", " + title);
    // The latency axis: a mark and a grid line at each decade, short marks at 2 to 9.
    out << "<g id=\"latency-axis\" stroke=\"#999\">\n<line x1=\"" << kLeft << "\" y1=\"" << kBottom
        << "\" x2=\"" << kRight << "\" y2=\"" << kBottom << "\" stroke=\"black\"/>\n";
    for (int e = int(x.low); e <= int(x.high); ++e) {
        const double at = x.At(std::pow(10.0, e));
        out << "<line x1=\"" << Px(at) << "\" y1=\"" << kTop << "\" x2=\"" << Px(at) << "\" y2=\""
            << kBottom + 5 << "\" stroke=\"#e4e4e4\"/>\n"
            << "<text x=\"" << Px(at) << "\" y=\"" << kBottom + 20
            << "\" text-anchor=\"middle\" stroke=\"none\" fill=\"black\">" << TimeText(e)
            << "</text>\n";
        // The last decade mark ends the axis, so no short marks follow it.
        for (int m = 2; m <= 9 && e < int(x.high); ++m) {
            const double am = x.At(m * std::pow(10.0, e));
            out << "<line x1=\"" << Px(am) << "\" y1=\"" << kBottom << "\" x2=\"" << Px(am)
                << "\" y2=\"" << kBottom + 3 << "\" stroke=\"black\"/>\n";
            // Numbers at 2 and 5 alone, since the marks crowd together towards the next decade.
            if (m == 2 || m == 5)
                out << "<text x=\"" << Px(am) << "\" y=\"" << kBottom + 13
                    << "\" font-size=\"9\" text-anchor=\"middle\" stroke=\"none\" "
                       "fill=\"black\">"
                    << m << "</text>\n";
        }
    }
    out << "<text x=\"" << (kLeft + kRight) / 2 << "\" y=\"" << kBottom + 42
        << "\" text-anchor=\"middle\" stroke=\"none\" fill=\"black\">latency (log scale)</text>\n"
        << "</g>\n";
    // The share axis.
    out << "<g id=\"share-axis\">\n<line x1=\"" << kLeft << "\" y1=\"" << kTop << "\" x2=\""
        << kLeft << "\" y2=\"" << kBottom << "\" stroke=\"black\"/>\n";
    // Multiplied from i rather than summed up, so rounding errors don't grow. The line at 0 is
    // black, the others are pale grid lines.
    for (int i = 0; i * step <= top + 1e-9; ++i) {
        const double at = y(i * step);
        out << "<line x1=\"" << kLeft - 4 << "\" y1=\"" << Px(at) << "\" x2=\"" << kRight
            << "\" y2=\"" << Px(at) << "\" stroke=\"" << (i ? "#eeeeee" : "black") << "\"/>\n"
            << "<text x=\"" << kLeft - 8 << "\" y=\"" << Px(at + 4) << "\" text-anchor=\"end\">"
            << report::Number(100 * i * step, 0) << " %</text>\n";
    }
    out << "<text transform=\"translate(" << kLeft - 48 << " " << (kTop + kBottom) / 2
        << ") rotate(-90)\" text-anchor=\"middle\">share of the I/Os, a twentieth of a decade "
           "each</text>\n</g>\n";
    // A line a profile, and its 99th percentile marked on the latency axis.
    struct Entry {
        // Points to a string literal from `colours`, so there is nothing to free.
        const char* colour;
        bool dashed;
        // Plain text, escaped when the legend is drawn.
        std::string text;
    };
    std::vector<Entry> legend;
    for (std::size_t i = 0; i < run.profiles.size(); ++i) {
        const StorageFigures& f = run.profiles[i];
        // A colour a profile, in the order they first come.
        std::size_t k = 0;
        // Finds the first entry with this profile's name. It ends at i at the latest, where the
        // name matches itself, so it needs no bound.
        while (run.profiles[k].profile != f.profile)
            ++k;
        // Counts the different names before k. With A write, A read, B write, B read, the last
        // entry has k = 2 and one name before it, so both of B's lines get the second colour.
        std::size_t distinct = 0;
        for (std::size_t j = 0; j < k; ++j)
            distinct += std::none_of(
                run.profiles.begin(), run.profiles.begin() + long(j),
                [&](const StorageFigures& g) { return g.profile == run.profiles[j].profile; });
        // From the sixth name on the colours start again.
        const char* colour = colours[distinct % std::size(colours)];
        const bool dashed = f.direction == "write";
        // Added before the check for an empty histogram, so a profile without I/O is still named
        // in the legend though it has no line.
        legend.push_back(
            {colour, dashed,
             f.profile + " " + f.direction +
                 (f.latency.Count()
                      ? ": p50 " + Micros(f.latency.PercentileNs(0.5)) + " \u00b5s, p99 " +
                            Micros(f.latency.PercentileNs(0.99)) + " \u00b5s"
                      : ": no I/O completed")});
        if (shares[i].empty())
            continue;
        // From the axis up and back down, a point a bin, bins between at 0.
        const int first = shares[i].begin()->first, last = shares[i].rbegin()->first;
        // Takes fractions too: whole numbers are a bin's edges, used for the two feet of the line,
        // and a half added gives its middle, where the share is plotted.
        const auto binX = [&](double bin) { return x.At(std::pow(10.0, bin / kBinsADecade)); };
        std::ostringstream points;
        points << Px(binX(first)) << ',' << Px(kBottom);
        for (int bin = first; bin <= last; ++bin) {
            const auto it = shares[i].find(bin);
            points << ' ' << Px(binX(bin + 0.5)) << ','
                   << Px(y(it == shares[i].end() ? 0 : it->second));
        }
        points << ' ' << Px(binX(last + 1)) << ',' << Px(kBottom);
        // At least 1 ns, because the logarithm of 0 has no place on the axis.
        const double p99 = x.At(std::max(f.latency.PercentileNs(0.99), 1.0));
        out << "<g class=\"profile\" id=\"" << svg::Escaped(f.profile + " " + f.direction)
            << "\" stroke=\"" << colour << "\">\n<polyline points=\"" << points.str()
            << "\" fill=\"none\" stroke-width=\"2\"" << (dashed ? " stroke-dasharray=\"6 3\"" : "")
            << "/>\n<line class=\"p99\" x1=\"" << Px(p99) << "\" y1=\"" << kBottom - 10
            << "\" x2=\"" << Px(p99) << "\" y2=\"" << kBottom << "\" stroke-width=\"3\"/>\n</g>\n";
    }
    // The legend: two columns under the plot.
    out << "<g id=\"legend\">\n";
    for (std::size_t i = 0; i < legend.size(); ++i) {
        // Even entries go left at 80, odd ones right at 470, with rows 18 pixels apart: entry 3
        // stands at 470, 478.
        const double at = kLeft + 390 * double(i % 2), row = kBottom + 70 + 18 * double(i / 2);
        out << "<line x1=\"" << at << "\" y1=\"" << row - 4 << "\" x2=\"" << at + 24 << "\" y2=\""
            << row - 4 << "\" stroke=\"" << legend[i].colour << "\" stroke-width=\"2\""
            << (legend[i].dashed ? " stroke-dasharray=\"6 3\"" : "") << "/>\n<text x=\"" << at + 30
            << "\" y=\"" << row << "\">" << svg::Escaped(legend[i].text) << "</text>\n";
    }
    out << "<text x=\"" << kLeft << "\" y=\"" << kHeight - 10
        << "\" fill=\"#555\">the mark on the latency axis: each profile's 99th percentile</text>\n";
    out << "</g>\n</svg>\n";
    return out.str();
}

} // namespace kinetra
