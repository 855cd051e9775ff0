// Inline assembly: the text between ASMBEGIN and ASMEND is copied byte for byte.

#include "account.h"
#include "compiler.h"
#include "keyword_names.h"
#include "out.h"
#include "scan.h"

// Copies from the look-ahead up to the character before "ASMEND", which is found one character
// beyond the look-ahead; that character stays the look-ahead, and scanning goes on after ASMEND.
void copy_asm_block() {
    emit_text("; Begin of user asm block\n");
    for (;;) {
        if (cur_char == 0) fatal("End of file in asm block");
        if (skip_text_after_lookahead("ASMEND", 6)) {
            // ASMEND stood one character after the look-ahead, on the line the count is at
            account_at(ACCOUNT_CLOSE, KW_ASMEND, line_no, lookahead_offset() - 5, "ASMEND", 6);
            emit_text("\n; End of user asm block\n");
            return;
        }
        emit_char(cur_char);
        next_char();
    }
}
