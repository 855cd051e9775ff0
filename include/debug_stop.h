// The system call of -fdebug-stops, shared with corvex-run: the stop routine at a line whose
// debug byte is set makes int 0x40 with this function number in eax.
#pragma once

#include <cstdint>

constexpr uint32_t DEBUG_STOP_CALL = 0xDB00;
