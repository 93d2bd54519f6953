// The state of the processor's vector registers that earlier code leaves behind.
#pragma once

namespace platform {

// Clears the upper halves of the AVX registers where the processor has them (does nothing
// elsewhere). Code that used 256- or 512-bit registers without clearing them afterwards (a
// library, the toolkit, the C library's string functions) leaves them dirty, and the scalar
// SSE instructions of a later loop then each wait on that state: the floating-point test
// measured half its speed after a file dialog had run. Costs a few cycles.
void ClearUpperVectorState();

} // namespace platform
