// kinetra-publish-metrics RUN_FILE TARGET: the service's one step with root's rights. The run,
// a user with no rights, writes its metrics in a folder of its own; this puts them where only
// root may write, for the node exporter. Nothing the run left is trusted: the file is read
// without following a link and without waiting on a pipe, and must be a regular file of the
// folder's owner, with no other hard link, of a sane size, holding metrics text and nothing
// else. Nothing on the way to the target is trusted either: the folder above the exporter's
// may be another user's, who could put a link in place of the exporter's folder; no link is
// followed to the target's folder or at its name, the target must be a regular file, and it is
// replaced whole, by a rename in that folder, so that the collector reads the old metrics or
// the new ones.
#include "cli/publish/metrics_file.h"
#include "platform/core/cfile.h"
#include "platform/core/text.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: kinetra-publish-metrics RUN_FILE TARGET\n", stderr);
        return 2;
    }
    const std::string from = argv[1], to = argv[2];
    const auto refuse = [](const std::string& path, const std::string& why) {
        std::fprintf(stderr, "kinetra-publish-metrics: %s: %s: not published\n",
                     platform::Printable(path).c_str(), platform::Printable(why).c_str());
        return 1;
    };
    std::string text, why;
    if (!platform::ReadFolderOwnersFile(from, kinetra::kMaxMetricsBytes, text, why)) {
        if (why == "no such file") { // the run ended before it wrote any: the old ones stay
            std::fprintf(stderr, "kinetra-publish-metrics: %s: no metrics to publish\n",
                         platform::Printable(from).c_str());
            return 0;
        }
        return refuse(from, why);
    }
    if (text.empty())
        return 0;
    if (const std::string problem = kinetra::MetricsTextProblem(text); !problem.empty())
        return refuse(from, problem);
    // The collector runs as a user of its own: the file is for everyone to read.
    if (!platform::ReplaceFileSafely(to, text, 0644, why))
        return refuse(to, why);
    return 0;
}
