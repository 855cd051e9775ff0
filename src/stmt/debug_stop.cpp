// Debug stops (-fdebug-stops): each line that has statements begins with a test of its byte in a
// table of one byte per line, and calls the stop routine when the byte is set. A debugger sets
// the bytes of its breakpoints in the running program's memory (or every byte, to step or
// pause), and the routine saves every register where the debugger reads and may change them,
// then hands over through a system call of the debugger's own. A byte that is clear costs a
// compare and a jump that is not taken.

#include "debug_stop.h"
#include "compiler.h"
#include "out.h"
#include "stmt.h"

// Whether the program gets its stops: a Corvex application with its frame (a DOS program or
// library code has no call to stop through, so the option leaves them as they were).
bool debug_stops() {
    return opt_debug_stops && !opt_dos_app && !opt_library;
}

// Writes the test at the start of one-based line. The jump skips the 5-byte call; both
// assemblers read "$" as the address of the jump itself.
void emit_debug_stop(uint32_t line) {
    emit_op_number("cmp byte [INTERNAL_debug_lines+", line, "],0\n");
    emit_op("jz short $+7\n");
    emit_op("call INTERNAL_debug_stop\n");
}

// Writes the stop routine and the cells it shares with the debugger. A byte of 1 asks for a
// step's stop, which is made only in the frame the step began in or an outer one: where esp is
// at or above the floor cell (0 stops everywhere). Any other set byte is a breakpoint's, which
// always stops. The routine finds the line's byte through the address in the test before its
// call (the test's 7 bytes and the jump's 2 end 12 bytes before the return address with that
// address). INTERNAL_debug_frame then tells the debugger where the registers are: after
// pushad, esp points at edi, esi, ebp, the esp before pushad, ebx, edx, ecx, eax and the
// return address into the line, in that order; popad puts back whatever the debugger left
// there. The flags are the test's, which no line start expects to keep.
void emit_debug_routine() {
    emit_text("INTERNAL_debug_stop:\n");
    emit_op("pushad\n");
    emit_op("mov eax,dword [esp+32]\n");
    emit_op("mov eax,dword [eax-12]\n");
    emit_op("cmp byte [eax],1\n");
    emit_op("jne INTERNAL_debug_stop_now\n");
    emit_op("cmp esp,dword [INTERNAL_debug_floor]\n");
    emit_op("jb INTERNAL_debug_stop_done\n");
    emit_text("INTERNAL_debug_stop_now:\n");
    emit_op("mov dword [INTERNAL_debug_frame],esp\n");
    emit_op_number("mov eax,", DEBUG_STOP_CALL, "\n");
    emit_op("int 0x40\n");
    emit_text("INTERNAL_debug_stop_done:\n");
    emit_op("popad\n");
    emit_op("ret\n");
    emit_text("INTERNAL_debug_frame dd 0\n");
    emit_text("INTERNAL_debug_floor dd 0\n");
}

// Reserves the table after everything else, one byte for each line up to the last (and line 0,
// which no test reads), in whole dwords.
void emit_debug_lines() {
    uint32_t bytes = line_no + 2;
    emit_line(syntax->reserve_named, "INTERNAL_debug_lines", (bytes + 3) / 4);
}
