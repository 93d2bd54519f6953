/*
 * Writes the list of drives as JSON or as an aligned table, each reached by name through
 * DriveFormats. Both writers take the same list and mark a size that is not known in their own
 * way: null in JSON, "-" in the table.
 */
#include "cli/record/json_text.h"
#include "cli/report/common.h"
#include "cli/report/formats.h"
#include "platform/core/text.h"

#include <cmath>
#include <cstdio>

namespace kinetra {

namespace {
// "256.0 GiB", "24.0 MiB": sizes as a user reads them.
std::string Size(long long bytes) {
    if (bytes < 0)
        return "-";
    const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = double(bytes);
    int unit = 0;
    // Stops at TiB, the last of the five units. 25165824 bytes are divided twice and come out as
    // 24.0 MiB; plain bytes are written without decimals.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return report::Number(value, unit ? 1 : 0) + " " + units[unit];
}

std::string DrivesJson(const DriveList& drives) {
    Json list = Json::array();
    // A negative size and a sector size of 0 are written as null.
    for (const platform::DriveDetails& d : drives)
        list.push_back({{"letter", std::string(1, d.letter)},
                        {"device", d.info.device},
                        {"mount_point", d.info.mountPoint},
                        {"bytes", d.bytes < 0 ? Json() : Json(d.bytes)},
                        {"logical_sector_bytes", d.logicalSector ? Json(d.logicalSector) : Json()},
                        {"readable", d.readable},
                        {"why", d.why}});
    return JsonText({{"drives", list}}, {"drives"});
}

std::string DrivesTable(const DriveList& drives) {
    std::string out;
    char line[512];
    const char* const row = "%-6s %-22s %-16s %10s %6s  %s\n";
    std::snprintf(line, sizeof line, row, "drive", "device", "mounted on", "size", "sector",
                  "readable");
    out += line;
    for (const platform::DriveDetails& d : drives) {
        const std::string letter = std::string(1, d.letter) + ":";
        // The temporaries whose c_str() is passed here live until the call ends, so they need no
        // names.
        std::snprintf(line, sizeof line, row, letter.c_str(), d.info.device.c_str(),
                      d.info.mountPoint.empty() ? "-" : d.info.mountPoint.c_str(),
                      Size(d.bytes).c_str(),
                      d.logicalSector ? std::to_string(d.logicalSector).c_str() : "-",
                      d.readable ? "yes" : "no");
        out += line;
        if (!d.readable)
            out += "       " + d.why + "\n";
    }
    return platform::Printable(out, true); // a device's or mount point's name, never obeyed
}

} // namespace

const Formats<DriveList>& DriveFormats() {
    // Built on the first call and kept, so the reference returned stays good.
    static const Formats<DriveList> formats = {{"table", DrivesTable}, {"json", DrivesJson}};
    return formats;
}

} // namespace kinetra
