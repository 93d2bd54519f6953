// The framework's exceptions. One that leaves a message handler is caught around the layer's
// message dispatch and its message shown in a stop-icon message box; the program goes on.
#pragma once

#include <string>

class CException {
public:
    virtual ~CException() = default;
    // The text shown to the user; false when the exception has none (it is then not shown).
    virtual bool GetErrorMessage(std::string& message) const = 0;
};

// Ends a data exchange after its message has been shown; reported silently.
class CUserException : public CException {
public:
    bool GetErrorMessage(std::string&) const override { return false; }
};

namespace platform {
// The framework's report of an exception that left a handler.
void ReportException(const CException& e);
} // namespace platform
