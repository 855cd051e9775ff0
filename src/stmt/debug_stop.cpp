// Debug stops (-fdebug-stops): each line that has statements begins with a test of its byte in a
// table of one byte per line, and calls the stop routine when the byte is set. A debugger sets
// the bytes of its breakpoints in the running program's memory (or every byte, to step or
// pause), and the routine saves every register where the debugger reads and may change them,
// then hands over through a system call of the debugger's own. A byte that is clear costs a
// compare and a jump that is not taken.

#include "compiler.h"
#include "debug_stop.h"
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

// Writes the stop routine and the cell that tells the debugger where the registers are: after
// pushad, esp points at edi, esi, ebp, the esp before pushad, ebx, edx, ecx, eax and the return
// address into the line, in that order; popad puts back whatever the debugger left there. The
// flags are the test's, which no line start expects to keep.
void emit_debug_routine() {
    emit_text("INTERNAL_debug_stop:\n");
    emit_op("pushad\n");
    emit_op("mov dword [INTERNAL_debug_frame],esp\n");
    emit_op_number("mov eax,", DEBUG_STOP_CALL, "\n");
    emit_op("int 0x40\n");
    emit_op("popad\n");
    emit_op("ret\n");
    emit_text("INTERNAL_debug_frame dd 0\n");
}

// Reserves the table after everything else, one byte for each line up to the last (and line 0,
// which no test reads), in whole dwords.
void emit_debug_lines() {
    uint32_t bytes = line_no + 2;
    emit_line(syntax->reserve_named, "INTERNAL_debug_lines", (bytes + 3) / 4);
}
