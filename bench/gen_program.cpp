// gen_program SEED BYTES OUT.bas OUT.c
// Writes a realistic BASIC program of about BYTES bytes and the equivalent C program (global
// unsigned ints, the same statements), from a seeded generator: assignments over up to 1000
// variables with every operator, IF/ELSE, FOR loops, functions with parameters and calls,
// arrays, string literals and labels within the compiler's capacities, and comments.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The state must not be zero: the xorshift steps would keep it at zero forever.
uint64_t rng_state;

// Takes the top 31 bits of the product modulo n, so n must not be zero. Each call advances the
// state, so an added, dropped or reordered call changes the whole program that follows for the
// same seed.
uint32_t rnd(uint32_t n) { // xorshift64*, deterministic for a seed
    rng_state ^= rng_state >> 12;
    rng_state ^= rng_state << 25;
    rng_state ^= rng_state >> 27;
    return static_cast<uint32_t>((rng_state * 2685821657736338717ull) >> 33) % n;
}

constexpr int VARS = 1000, ARRAYS = 100, FUNCS = 120, LABELS = 1000, STRINGS = 1000;
// The two tables are indexed together: operator 2 is BG in BASIC and > in C.
const char *const OPS_BAS[] = {"EQ", "NE", "BG", "LW", "BE", "LE"};
const char *const OPS_C[] = {"==", "!=", ">", "<", ">=", "<="};

// Text not yet written to the files. Every generator appends to both in step, from the same random
// draws.
std::string bas, c;
int labels_used, strings_used;
int cur_params; // parameters of the function being generated, 0 in the main program

std::string var() {
    return "V" + std::to_string(rnd(VARS));
}

// An expression in both languages; depth bounds the nesting.
void expr(int depth, std::string *b, std::string *k) {
    // At depth 0 only picks 0 to 3 are possible, a number or a name, which ends the recursion.
    uint32_t pick = rnd(depth > 0 ? 10 : 4);
    if (pick < 2) {
        std::string n = std::to_string(rnd(1000));
        *b += n;
        *k += n + "u";
    } else if (pick < 4) {
        if (cur_params && rnd(3) == 0) {
            std::string p = std::to_string(1 + rnd(cur_params));
            *b += "$" + p;
            *k += "p" + p;
        } else {
            std::string v = var();
            *b += v;
            *k += v;
        }
    } else if (pick < 8) {
        static const char ops[] = "+-*/";
        char op = ops[rnd(4)];
        expr(depth - 1, b, k);
        *b += op;
        *k += op;
        // For example, 7/0 is written as 7/(1+0) in BASIC and 7u/(1u+0u) in C.
        if (op == '/') { // keep the C program free of division by a constant zero
            *b += "(";
            *k += "(1u+";
            *b += "1+";
        }
        expr(depth - 1, b, k);
        if (op == '/') {
            *b += ")";
            *k += ")";
        }
    } else if (pick == 8) {
        std::string a = "A" + std::to_string(rnd(ARRAYS));
        *b += a + "[";
        *k += a + "[(";
        expr(depth - 1, b, k);
        *b += "]";
        *k += ")&63u]";
    } else {
        *b += "(";
        *k += "(";
        expr(depth - 1, b, k);
        *b += ")";
        *k += ")";
    }
}

// Declared early because block and statement call each other through IF and FOR.
void statement(int depth);

void block(int depth) {
    for (uint32_t n = 1 + rnd(3); n > 0; n--) statement(depth);
}

void assignment() {
    std::string v = var();
    bas += v + "=";
    c += v + "=";
    expr(3, &bas, &c);
    bas += "\n";
    c += ";\n";
}

void if_statement(int depth) {
    uint32_t op = rnd(6);
    bas += "IF ";
    c += "if (";
    expr(2, &bas, &c);
    bas += std::string(" ") + OPS_BAS[op] + " ";
    c += std::string(" ") + OPS_C[op] + " ";
    expr(2, &bas, &c);
    bas += " THEN\n";
    c += ") {\n";
    // The smaller depth ends the nesting: at depth 0 statement opens no further IF or FOR.
    block(depth - 1);
    if (rnd(2)) {
        bas += "ELSE\n";
        c += "} else {\n";
        block(depth - 1);
    }
    bas += "ENDIF\n";
    c += "}\n";
}

void for_loop(int depth) {
    std::string v = var();
    std::string limit = std::to_string(1 + rnd(20));
    bas += "FOR " + v + " = 1 TO " + limit + "\n";
    c += "for (" + v + " = 1u; " + v + " <= " + limit + "u; " + v + "++) {\n";
    block(depth - 1);
    bas += "NEXT\n";
    c += "}\n";
}

void call(std::string *b, std::string *k) {
    int f = static_cast<int>(rnd(FUNCS));
    // The argument count follows from the number alone, by the same rule as in function and in
    // main's prototypes: F7 takes 7 % 4 = 3.
    int n = f % 4;
    *b += "F" + std::to_string(f) + "(";
    *k += "F" + std::to_string(f) + "(";
    for (int i = 0; i < n; i++) {
        if (i) {
            *b += ",";
            *k += ",";
        }
        expr(1, b, k);
    }
    *b += ")";
    *k += ")";
}

void statement(int depth) {
    // A pick whose extra condition fails falls to the later tests. At depth 0 a pick of 10 is no
    // IF or FOR; it becomes a call where cur_params is 0, and an array store otherwise.
    uint32_t pick = rnd(100);
    if (depth > 0 && pick < 15) {
        if_statement(depth);
    } else if (depth > 0 && pick < 23) {
        for_loop(depth);
    } else if (pick < 33 && !cur_params) {
        std::string v = var();
        bas += v + "=";
        c += v + "=";
        call(&bas, &c);
        bas += "\n";
        c += ";\n";
    } else if (pick < 43) {
        std::string a = "A" + std::to_string(rnd(ARRAYS));
        bas += a + "[";
        c += a + "[(";
        expr(1, &bas, &c);
        bas += "]=";
        // The mask keeps the C index within the 64 elements: 70 & 63 is 6.
        c += ")&63u]=";
        expr(2, &bas, &c);
        bas += "\n";
        c += ";\n";
    } else if (pick < 48) {
        bas += "REM a comment about " + var() + "\n";
        c += "/* a comment */\n";
    } else if (pick < 50 && strings_used < STRINGS && !cur_params) {
        strings_used++;
        std::string v = var(), text = "text " + std::to_string(strings_used);
        bas += v + "=\"" + text + "\"\n";
        c += v + "=(unsigned)(unsigned long)\"" + text + "\";\n";
    } else if (pick < 51 && labels_used < LABELS && !cur_params && depth == 3) {
        // Depth 3 occurs only in main's own loop, since function bodies start at 2, so labels stay
        // outside every IF, FOR and function.
        std::string l = "L" + std::to_string(labels_used++);
        bas += "GOTO " + l + "\nLABEL " + l + "\n";
        c += "goto " + l + ";\n" + l + ":;\n";
    } else {
        assignment();
    }
}

void function(int f) {
    cur_params = f % 4;
    bas += "FUNCTION F" + std::to_string(f) + "(" + std::to_string(cur_params) + ")\n";
    c += "unsigned F" + std::to_string(f) + "(";
    for (int i = 1; i <= cur_params; i++)
        c += (i > 1 ? ", unsigned p" : "unsigned p") + std::to_string(i);
    c += std::string(cur_params ? "" : "void") + ") {\nunsigned r = 0;\n";
    block(2);
    // $0 carries the result in BASIC, as r does in C.
    bas += "$0=";
    c += "r=";
    expr(2, &bas, &c);
    bas += "\nEND\n";
    c += ";\nreturn r;\n}\n";
    // Without this reset, the main program after F119 would still use $1 to $3 and would get no
    // calls, strings or labels.
    cur_params = 0;
}

void flush(FILE *fb, FILE *fc) {
    fwrite(bas.data(), 1, bas.size(), fb);
    fwrite(c.data(), 1, c.size(), fc);
    bas.clear();
    c.clear();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: gen_program SEED BYTES OUT.bas OUT.c\n");
        return 2;
    }
    // Adding 1 makes seed 0 start from state 1.
    rng_state = strtoull(argv[1], nullptr, 10) * 0x9E3779B97F4A7C15ull + 1;
    uint64_t target = strtoull(argv[2], nullptr, 10);
    FILE *fb = fopen(argv[3], "wb"), *fc = fopen(argv[4], "wb");
    if (!fb || !fc) return 2;
    c += "unsigned";
    for (int i = 0; i < VARS; i++) c += (i ? ", V" : " V") + std::to_string(i);
    c += ";\nunsigned";
    for (int i = 0; i < ARRAYS; i++) c += (i ? ", A" : " A") + std::to_string(i) + "[64]";
    c += ";\n";
    // C prototypes come first because a body may call a function defined later, or itself.
    for (int f = 0; f < FUNCS; f++) {
        c += "unsigned F" + std::to_string(f) + "(";
        for (int i = 0; i < f % 4; i++) c += i ? ", unsigned" : "unsigned";
        c += f % 4 ? ");\n" : "void);\n";
    }
    for (int a = 0; a < ARRAYS; a++) bas += "DIM A" + std::to_string(a) + "(64)\n";
    // Jumps over the function bodies that follow, to the main program.
    bas += "GOTO main\n";
    for (int f = 0; f < FUNCS; f++) function(f);
    bas += "LABEL main\n";
    c += "int main(void) {\n";
    uint64_t written = 0;
    // Only BASIC bytes count, including the declarations and functions above. The check precedes
    // each statement, so the last one may overshoot the target, and a small target adds none.
    while (written + bas.size() < target) {
        statement(3);
        if (bas.size() > (1 << 20)) {
            // Must come before flush, which empties bas. Writing out after about 1 MB keeps memory
            // use small for large targets.
            written += bas.size();
            flush(fb, fc);
        }
    }
    bas += "END\n";
    c += "return 0;\n}\n";
    flush(fb, fc);
    fclose(fb);
    fclose(fc);
    return 0;
}
