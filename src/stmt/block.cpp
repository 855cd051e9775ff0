// Statement loop: reads each statement's first word and dispatches it. Blocks are tracked by
// three counters, not a stack, so a closing keyword ends the innermost running call of the loop,
// whatever kind of block that call compiles.

#include "account.h"
#include "compiler.h"
#include "expr.h"
#include "out.h"
#include "scan.h"
#include "stmt.h"
#include "tables.h"

#include <cstring>

int if_depth;
int for_depth;
int in_function;
int nest_depth;
static uint32_t marked_line; // the line the last "; line" comment named, 0 before the first

// Sets the counters to their start values; reset_compiler_state calls it before every compile.
void reset_nesting() {
    if_depth = for_depth = in_function = nest_depth = 0;
    marked_line = 0;
}

// One more level of parentheses, brackets, argument lists or block bodies; the bound keeps
// hostile input from exhausting the machine stack.
void enter_nesting() {
    if (++nest_depth > MAX_NESTING) fatal("Nesting too deep");
}

void leave_nesting() {
    nest_depth--;
}

// The keywords' lengths, and for each first letter the keywords that begin with it, so that
// most names are told from every keyword by a look at a table.
struct keyword_table {
    unsigned char len[KEYWORD_COUNT];
    uint32_t by_letter[26]; // bit i: keyword i begins with the letter
};

static constexpr keyword_table make_keyword_table() {
    keyword_table k{};
    for (int i = 0; i < KEYWORD_COUNT; i++) {
        while (keywords[i][k.len[i]]) k.len[i]++;
        k.by_letter[keywords[i][0] - 'A'] |= 1u << i;
    }
    return k;
}

static constexpr keyword_table keyword_index = make_keyword_table();

// The keyword's index when the len characters of name (upper case) equal one exactly, else -1.
static int find_keyword(const char *name, int len) {
    if (name[0] < 'A' || name[0] > 'Z') return -1;
    for (uint32_t set = keyword_index.by_letter[name[0] - 'A']; set; set &= set - 1) {
        int i = __builtin_ctz(set);
        if (keyword_index.len[i] == len && memcmp(keywords[i], name, static_cast<size_t>(len)) == 0)
            return i;
    }
    return -1;
}

// The name a LABEL, GOTO or GOSUB needs; at end of input there is none, which is an error
// (an empty name would reach the assembler as "____").
static void read_label_name() {
    read_name();
    if (token[0] == 0) fatal_expected("Name");
}

// LABEL, GOTO and GOSUB: the name that follows, blanks before it skipped.
static void compile_label() {
    read_label_name();
    check_label_entry(token);
    account_token(ACCOUNT_DEFINE, NAME_LABEL);
    declare_label(token);
    emit_text_name("____", token, ":\n");
    count_label_entry();
}

// Compiles the keyword statement kw. Returns false when it closes the running block.
static bool compile_keyword(int kw) {
    switch (kw) {
    case KW_IF:
        if_depth++;
        note_result_changed(statement_line); // the comparison goes through eax
        compile_if();
        return true;
    case KW_THEN:
        if (if_depth == 0 && opt_warnings)
            warn(statement_line, "THEN without IF");
        else if (if_depth == 0)
            notice("THEN without IF");
        return true;
    case KW_ELSE:
        if (if_depth == 0) fatal("ELSE without IF");
        return false; // the IF stays counted until the ENDIF of its else-part
    case KW_ENDIF:
        if (if_depth == 0) fatal("ENDIF without IF");
        if_depth--;
        return false;
    case KW_FOR:
        for_depth++;
        note_result_changed(statement_line);
        compile_for();
        return true;
    case KW_TO:
    case KW_DOWNTO:
    case KW_WHILE:
    case KW_WEND:
        // This message and three others end in their own line end, so an empty line follows
        // the diagnostic; tools match that, so the extra line ends stay.
        fatal("Token '%s' is not yet supported\n", token);
    case KW_NEXT:
        if (for_depth == 0) fatal("NEXT without FOR");
        for_depth--;
        return false;
    case KW_END:
        check_end_if();
        if (in_function) return false;
        emit_op("jmp INTERNAL_app_exit\n");
        set_falls_through(false);
        return true;
    case KW_LABEL:
        compile_label();
        set_falls_through(true); // a jump may arrive here
        return true;
    case KW_EXIT:
        if (!in_function) fatal("Cannot do EXIT outside function\n"); // own line end: kept
        check_exit();
        check_result_returned();
        emit_op("ret\n");
        return false;
    case KW_ASMBEGIN:
        copy_asm_block();
        set_falls_through(false); // it may jump anywhere: nothing to warn of after it
        return true;
    case KW_ASMEND: fatal("ASMEND without ASMBEGIN");
    case KW_GOTO:
        read_label_name();
        account_token(ACCOUNT_USE, NAME_LABEL);
        emit_op_name("jmp ____", token, "\n");
        set_falls_through(false);
        return true;
    case KW_GOSUB:
        read_label_name();
        note_gosub(token);
        account_token(ACCOUNT_USE, NAME_LABEL);
        count_call();
        emit_op_name("call ____", token, "\n");
        set_falls_through(true);
        return true;
    case KW_RETURN:
        emit_op("ret\n");
        set_falls_through(false);
        return true;
    case KW_FUNCTION: compile_function(); return true;
    case KW_ENDS:
        if (in_function || for_depth) fatal("ENDS must be declared at the end of file");
        return false;
    case KW_HALT:
        emit_op("jmp INTERNAL_app_exit\n");
        set_falls_through(false);
        return true;
    case KW_INCLUDE: compile_include(); return true;
    case KW_REM: skip_line(); return true;
    case KW_DIM: compile_dim(); return true;
    }
    return true;
}

// With -fsource-lines, names the line of the statement that starts at the look-ahead in a comment
// before its code (one-based, as editors count), once for each line that has statements. Tools
// map an address back to a line through it; the image is the same as without the comment. With
// -fdebug-stops the line's test of its debug byte follows.
static void mark_source_line() {
    if (!(opt_source_lines || debug_stops()) || line_no + 1 == marked_line) return;
    marked_line = line_no + 1;
    if (opt_source_lines) emit_text_number("; line ", marked_line, "\n");
    if (debug_stops()) emit_debug_stop(marked_line);
}

// Tells the account what the statement's first word, just read into token, is: a keyword (and
// the block it opens), or the name a store, a call or an assignment begins with.
static void account_first_word(int kw) {
    if (!account_sink) return;
    if (kw >= 0) {
        account_token(ACCOUNT_KEYWORD, kw);
        if (kw == KW_IF || kw == KW_FOR || kw == KW_FUNCTION || kw == KW_ASMBEGIN)
            account_token(ACCOUNT_OPEN, kw);
        return;
    }
    if (cur_char == '[')
        account_token(ACCOUNT_USE, NAME_ARRAY);
    else if (cur_char == '(')
        account_token(ACCOUNT_USE, NAME_CALL);
    else
        account_token(ACCOUNT_DEFINE, NAME_VARIABLE);
}

// Compiles statements until a closing keyword or the end of input. Returns the closing keyword's
// index, or NO_KEYWORD at end of input; the look-ahead is the character after that word.
int compile_block() {
    char name[TOKEN_SIZE];
    for (;;) {
        if (!at_eof) skip_ws();
        if (!at_eof) mark_source_line();
        statement_line = line_no;
        if (!at_eof) account_at(ACCOUNT_STATEMENT, 0, line_no, lookahead_offset(), "", 0);
        if (cur_char == '$') {
            count_line_runs();
            compile_param_assign();
            continue;
        }
        read_name();
        if (token[0] == 0)
            return NO_KEYWORD; // only an empty word is the end; a last word is
                               // compiled
        int len = token_len;
        uint32_t hash = token_hash;
        memcpy(name, token, static_cast<size_t>(len) + 1);
        int kw = cur_char == '[' || cur_char == '(' ? NO_KEYWORD : find_keyword(name, len);
        account_first_word(kw);
        count_statement_runs(kw);
        // where the word stands, for the account of a closing keyword (read before it compiles)
        uint32_t word_line = line_no - (cur_char == '\n');
        size_t word_at = lookahead_offset() - static_cast<size_t>(len);
        if (kw < 0) { // a store, a call or an assignment: each leaves a value in eax
            note_result_changed(statement_line);
            set_falls_through(true);
        }
        if (cur_char == '[') {
            compile_array_elem(false);
            continue;
        }
        if (cur_char == '(') {
            compile_call(name);
            continue;
        }
        if (kw < 0) {
            compile_assign(name, static_cast<size_t>(len), hash);
            continue;
        }
        if (!compile_keyword(kw)) {
            account_at(ACCOUNT_CLOSE, kw, word_line, word_at, name, static_cast<size_t>(len));
            return kw;
        }
    }
}
