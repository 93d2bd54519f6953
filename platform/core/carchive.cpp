/*
 * Moves doubles between a CFile and a byte buffer, eight bytes each, lowest first whatever the
 * host's byte order. Storing appends at m_used and flushes when the next value won't fit; loading
 * consumes from m_next towards m_used and refills from the file. A storing archive needs Close or
 * Flush at the end, since the destructor writes nothing.
 */
#include "platform/core/carchive.h"

#include <cstring>

bool CArchiveException::GetErrorMessage(std::string& message) const {
    if (m_cause == endOfFile) {
        message = FileErrorMessage(CFileException::endOfFile, m_strFileName);
    } else {
        message = "An unexpected file format.";
    }
    return true;
}

CArchive::CArchive(CFile* file, UINT mode, int bufferSize)
    : m_file(file), m_mode(mode), m_buffer(std::size_t(bufferSize > 8 ? bufferSize : 4096)) {}

CArchive::~CArchive() = default;

CArchive& CArchive::operator<<(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (m_used + 8 > m_buffer.size())
        Flush();
    for (int i = 0; i < 8; ++i)
        m_buffer[m_used++] = static_cast<unsigned char>(bits >> (8 * i));
    return *this;
}

CArchive& CArchive::operator>>(double& value) {
    // With a 12-byte buffer and m_next at 8, the 4 leftover bytes move to the front and up to 8
    // more are read behind them.
    if (m_used - m_next < 8) {
        // Refill: keep what is left, then read as much as the buffer holds.
        std::memmove(m_buffer.data(), m_buffer.data() + m_next, m_used - m_next);
        m_used -= m_next;
        m_next = 0;
        m_used += m_file->Read(m_buffer.data() + m_used, UINT(m_buffer.size() - m_used));
        if (m_used < 8)
            throw CArchiveException(CArchiveException::endOfFile);
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t(m_buffer[m_next++]) << (8 * i);
    std::memcpy(&value, &bits, sizeof value);
    return *this;
}

void CArchive::Flush() {
    if (m_mode == store && m_used > 0) {
        const std::size_t n = m_used;
        // Emptied before the write, so a Write that throws doesn't leave the bytes to be sent
        // again.
        m_used = 0;
        m_file->Write(m_buffer.data(), UINT(n));
    }
}

void CArchive::Close() {
    if (m_closed)
        return;
    m_closed = true;
    Flush();
}
