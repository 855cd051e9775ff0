// The line map's readers on their own: a real symbol file and listing are read, and broken ones
// are refused (never a crash, never a wrong line), so the runner falls back to addresses.

#include "build/source_map.h"
#include "compile.h"

#include <gtest/gtest.h>

namespace {

const std::string PROGRAM = "A=1\nB=2\nC=A/B\n";

// The generated file with line comments, and fasm's symbol file and nasm's listing for it.
struct built {
    std::string asm_text, fas, listing;
};

built build_both() {
    std::string dir = make_temp_dir();
    write_file(dir + "/in.bas", PROGRAM);
    built b;
    EXPECT_EQ(run_program({COMPILER, "in.bas", "out.asm", "-fsource-lines"}, dir).status, 0);
    b.asm_text = read_file(dir + "/out.asm");
    EXPECT_EQ(run_program({"fasm", "out.asm", "out.bin", "-s", "out.fas"}, dir).status, 0);
    b.fas = read_file(dir + "/out.fas");
    EXPECT_EQ(
        run_program({COMPILER, "in.bas", "n.asm", "-fsource-lines", "-fnasm-syntax"}, dir).status,
        0);
    EXPECT_EQ(run_program({"nasm", "-f", "bin", "n.asm", "-o", "n.bin", "-l", "n.lst"}, dir).status,
              0);
    b.listing = read_file(dir + "/n.lst");
    return b;
}

// Every statement's code is found at its line, through either assembler's account.
TEST(SourceMap, ReadsBothAssemblers) {
    built b = build_both();
    for (bool nasm : {false, true}) {
        source_map map;
        read_generated(b.asm_text, &map);
        map.files = {"out.asm"};
        ASSERT_TRUE(nasm ? read_nasm_listing(b.listing, &map) : read_fas(b.fas, &map));
        index_statements(&map);
        ASSERT_EQ(map.statement_lines, (std::vector<uint32_t>{1, 2, 3})) << nasm;
        for (size_t i = 0; i < 3; i++) {
            source_place p = locate(map, map.statement_starts[i] + 1);
            EXPECT_TRUE(p.known);
            EXPECT_EQ(p.basic_line, i + 1) << nasm;
        }
        EXPECT_EQ(locate(map, 0).basic_line, 0u); // the header: the frame's, no line's
        EXPECT_FALSE(locate(map, 0x7FFFFFFF).known);
    }
}

// Cut or damaged files are refused, or read without a crash; an empty map knows no address.
TEST(SourceMap, BrokenInputsAreRefused) {
    built b = build_both();
    for (size_t cut :
         {size_t(0), size_t(10), size_t(63), size_t(64), b.fas.size() / 2, b.fas.size() - 5}) {
        source_map map;
        read_generated(b.asm_text, &map);
        EXPECT_FALSE(read_fas(b.fas.substr(0, cut), &map)) << cut;
    }
    std::string wrong = b.fas;
    wrong[0] ^= 1;
    source_map map;
    EXPECT_FALSE(read_fas(wrong, &map));
    for (size_t at = 8; at < 64; at += 4) { // each header field set past the end of the file
        std::string bad = b.fas;
        bad[at + 3] = '\x7f';
        source_map m;
        read_fas(bad, &m); // refused or read; never a crash
    }
    EXPECT_FALSE(read_nasm_listing("", &map));
    EXPECT_FALSE(read_nasm_listing("garbage\nmore garbage <1>\n   12\n", &map));
    source_map empty;
    EXPECT_FALSE(locate(empty, 0x24).known);
}

} // namespace
