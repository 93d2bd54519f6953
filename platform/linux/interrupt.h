// Ctrl-C and SIGTERM as a request to stop: a long run stops at the next boundary of its work
// and keeps what it has, rather than dying with it; a second request ends it at once.
#pragma once

#include <string>

namespace platform {

// From now on, SIGINT and SIGTERM set the request (the first of them) instead of ending the
// process, and make blocking calls return EINTR so that a wait can look at it; the second
// ends the process by that signal, as if nothing had caught either (first clearing the
// progress line of a terminal on standard error, when `clearLine`).
void CatchInterrupts(bool clearLine);

// The signal that asked this process to stop (SIGINT, SIGTERM), or 0.
int Interrupted();

// "SIGINT", "SIGTERM": the signal's name as a user sends it.
const char* SignalName(int signal);

// What stopped the work, in the words reports use: "interrupted (SIGINT)".
std::string InterruptedWords();

// Ends with its parent, whatever way the parent ends (a kill of it alone); false when the
// parent had ended already.
bool EndWithParent();

} // namespace platform
