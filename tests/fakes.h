// Small stand-ins for the layer's outside world: message boxes that are recorded, heap
// allocations that fail on request, and a sector reader that follows a script.
#pragma once

#include "platform/heap.h"
#include "platform/message_box.h"
#include "platform/sector_read.h"
#include "scripted_counter.h"

#include <functional>
#include <string>
#include <vector>

class RecordedMessageBoxes {
public:
    RecordedMessageBoxes() {
        platform::SetMessageBoxHook([this](const std::string& text, UINT type) {
            texts.push_back(text);
            types.push_back(type);
            if (onShow)
                onShow(text);
            return 1;
        });
    }
    ~RecordedMessageBoxes() { platform::SetMessageBoxHook({}); }
    std::vector<std::string> texts;
    std::vector<UINT> types;
    std::function<void(const std::string&)> onShow;
};

class FailingAllocations {
public:
    explicit FailingAllocations(std::size_t bytes) {
        platform::SetAllocationFilter([bytes, this](std::size_t n) {
            if (n != bytes)
                return false;
            ++refused;
            return true;
        });
    }
    ~FailingAllocations() { platform::SetAllocationFilter({}); }
    int refused = 0;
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
    explicit FakeSectorReader(ScriptedCounter& counter) : m_counter(counter) {
        platform::SetSectorReader(this);
    }
    ~FakeSectorReader() override { platform::SetSectorReader(nullptr); }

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
};
