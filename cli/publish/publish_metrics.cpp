// kinetra-publish-metrics RUN_FILE TARGET: the service's one step with root's rights. The run,
// a user with no rights, writes its metrics in a folder of its own; this puts them where only
// root may write, for the node exporter. Nothing the run left is trusted: the file is read
// without following a link and without waiting on a pipe, and must be a regular file of the
// folder's owner, with no other hard link, of a sane size. The target is replaced whole, by a
// rename, so that the collector reads the old metrics or the new ones.
#include "cli/publish/metrics_file.h"
#include "platform/core/cfile.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("Usage: kinetra-publish-metrics RUN_FILE TARGET\n", stderr);
        return 2;
    }
    const std::string from = argv[1], to = argv[2];
    std::string text, why;
    if (!platform::ReadFolderOwnersFile(from, kinetra::kMaxMetricsBytes, text, why)) {
        if (why == "no such file") { // the run ended before it wrote any: the old ones stay
            std::fprintf(stderr, "kinetra-publish-metrics: %s: no metrics to publish\n",
                         from.c_str());
            return 0;
        }
        std::fprintf(stderr, "kinetra-publish-metrics: %s: %s: not published\n", from.c_str(),
                     why.c_str());
        return 1;
    }
    if (text.empty())
        return 0;
    umask(022); // the collector runs as a user of its own: the file is for everyone to read
    try {
        CFile file(to.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::modeReplace);
        file.Write(text.data(), UINT(text.size()));
        file.Close();
    } catch (const CFileException& e) {
        std::string message;
        e.GetErrorMessage(message);
        std::fprintf(stderr, "kinetra-publish-metrics: %s\n", message.c_str());
        return 1;
    }
    return 0;
}
