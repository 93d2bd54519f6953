// The process's current folder, moved by the file dialogs once their file was used.
#pragma once

#include <string>

namespace platform {

// A dialog chose `file`: the current folder becomes `folder` once that file is used.
void ExpectFileUse(const std::string& file, const std::string& folder);

// A file the program opened. When it is the last file chosen in a dialog, the process's
// current folder moves to that file's folder: a dialog moves it only once its file was
// used, so a name that could not be opened (in /proc, say) leaves it where it was.
void FileUsed(const std::string& path);

} // namespace platform
