// The progress bar control. A new position is on screen at once.
#pragma once

#include "platform/window/cwnd.h"

constexpr UINT PBM_SETRANGE = 0x0401;
constexpr UINT PBM_SETPOS = 0x0402;

class CProgressCtrl : public CWnd {
public:
    void SetRange(short lower, short upper);
    int SetPos(int position); // returns the previous position
    int GetPos() const;
    void GetRange(int& lower, int& upper) const;
};
