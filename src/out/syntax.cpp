// Assembler syntax: the directives and data lines in which the two assemblers differ, one row
// per assembler. Instructions are spelled alike by both, so only these lines go through here.

#include "compiler.h"
#include "out.h"

static const asm_syntax fasm_syntax = {
    "org 0\n",                  // origin_corvex
    "org 0x100\n",              // origin_dos
    "use32\n",                  // bits32
    "include \"%s\"\n",         // include_file
    "%s: rd %u\n",              // reserve_named
    "rd %u\n",                  // reserve
    "%s = VAR_POOL_BEGIN+%u\n", // equ_var: fasm's equ allows no forward use
};

static const asm_syntax nasm_syntax = {
    "[ORG 0]\n",          "[ORG 0x100]\n", "[BITS 32]\n",
    "%%include \"%s\"\n", // nasm rejects the bare word
    "%s: resd %u\n",      "resd %u\n",     "%s equ VAR_POOL_BEGIN+%u\n",
};

const asm_syntax *syntax = &fasm_syntax;

// Picks the row of the assembler the options name; called once, after the options are parsed.
void select_syntax() {
    syntax = opt_fasm ? &fasm_syntax : &nasm_syntax;
}
