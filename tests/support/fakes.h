// Small stand-ins for the layer's outside world, each installed for the scope of the object:
// message boxes that are recorded, heap allocations that fail on request, file dialogs that
// answer by themselves, and a sector reader that follows a script.
#pragma once

#include "platform/core/heap.h"
#include "platform/core/message_box.h"
#include "platform/core/seam.h"
#include "platform/linux/sector_read.h"
#include "platform/window/file_dialog.h"
#include "scripted_counter.h"

#include <functional>
#include <string>
#include <vector>

class RecordedMessageBoxes : public platform::MessageBoxes {
public:
    int Show(const std::string& text, UINT type) override {
        texts.push_back(text);
        types.push_back(type);
        if (onShow)
            onShow(text);
        return IDOK_RESULT;
    }
    std::vector<std::string> texts;
    std::vector<UINT> types;
    std::function<void(const std::string&)> onShow;

private:
    const platform::Installed<platform::MessageBoxes> m_installed{platform::SetMessageBoxes, this};
};

class FailingAllocations : public platform::AllocationFilter {
public:
    explicit FailingAllocations(std::size_t bytes) : m_bytes(bytes) {}

    bool Refuse(std::size_t bytes) override {
        if (bytes != m_bytes)
            return false;
        ++refused;
        return true;
    }
    int refused = 0;

private:
    std::size_t m_bytes;
    const platform::Installed<platform::AllocationFilter> m_installed{platform::SetAllocationFilter,
                                                                      this};
};

// Answers the file dialogs with `answer`, for the scope of the object, and counts them.
class AnsweredFileDialogs : public platform::FileDialogAnswers {
public:
    std::string Answer(bool save, const OPENFILENAME& ofn) override {
        saves += save;
        filters.push_back(std::string(ofn.lpstrFilter, 64));
        return answer;
    }
    std::string answer;
    int saves = 0;
    std::vector<std::string> filters;

private:
    const platform::Installed<platform::FileDialogAnswers> m_installed{
        platform::SetFileDialogAnswers, this};
};

struct SectorCall {
    int drive, count, first;
    bool operator==(const SectorCall&) const = default;
};

// Each read succeeds unless its number (0 = the probe) is in `failing`. Each read of 2048
// sectors moves the scripted clock on: `secondsPerRead` when it succeeds, `secondsPerFailure`
// when it fails.
class FakeSectorReader : public platform::SectorReader {
public:
    explicit FakeSectorReader(ScriptedCounter& counter) : m_counter(counter) {}

    bool Read(int drive, int count, int first, void* buffer, std::size_t capacity) override {
        const int index = int(calls.size());
        calls.push_back({drive, count, first});
        bool ok = buffer && std::size_t(count) * 512 <= capacity;
        for (int f : failing)
            ok = ok && f != index;
        if (count == 2048)
            m_counter.Advance(ok ? secondsPerRead : secondsPerFailure);
        return ok;
    }

    std::vector<SectorCall> calls;
    std::vector<int> failing;
    double secondsPerRead = 0.25;
    double secondsPerFailure = 0.125;

private:
    ScriptedCounter& m_counter;
    const platform::Installed<platform::SectorReader> m_installed{platform::SetSectorReader, this};
};
