// A buffered stream of values over a file. Each double is its 8 bytes, least significant
// first, whatever the host's byte order.
#pragma once

#include "platform/core/cfile.h"

#include <vector>

class CArchiveException : public CException {
public:
    enum Cause { none = 0, generic = 1, endOfFile = 3 };
    explicit CArchiveException(int cause, std::string fileName = {})
        : m_cause(cause), m_strFileName(std::move(fileName)) {}
    bool GetErrorMessage(std::string& message) const override;
    int m_cause;
    std::string m_strFileName;
};

class CArchive {
public:
    enum Mode { store = 0, load = 1 };
    CArchive(CFile* file, UINT mode, int bufferSize = 4096);
    ~CArchive(); // a store archive not closed drops what it buffered
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    CArchive& operator<<(double value);
    // Fewer than 8 bytes left: CArchiveException with the end-of-file cause and no file name.
    CArchive& operator>>(double& value);
    void Flush();
    void Close(); // a store archive writes out its buffer

    bool IsStoring() const { return m_mode == store; }

private:
    CFile* m_file;
    UINT m_mode;
    std::vector<unsigned char> m_buffer;
    std::size_t m_used = 0; // bytes buffered (store) or available (load)
    std::size_t m_next = 0; // next byte to take (load)
    bool m_closed = false;
};
