// The decoder the emulator's hook reads each instruction with, on the forms where it must agree
// with the processor's own rules: which lock prefixes are refused, which segment an operand
// goes through (the stack's for esp and ebp bases, an override's, es for a string
// destination), and what touches no memory at all. The run-time outcome on every engine is in
// the runner's image table; these pin down the forms a run there does not reach.

#include "engines/refusals.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned ES = 1u << SEG_ES, SS = 1u << SEG_SS, DS = 1u << SEG_DS, FS = 1u << SEG_FS,
                   GS = 1u << SEG_GS, CS = 1u << SEG_CS;

struct facts_case {
    const char *name;
    std::vector<uint8_t> bytes;
    bool lock_refused;
    unsigned segments;
    bool loads_segment;
    bool real_mode = false;
};

const facts_case CASES[] = {
    // the lock prefix: memory destinations of the forms that take it, and nothing else
    {"lock_add_to_memory", {0xF0, 0x01, 0x05, 0, 1, 0, 0}, false, DS, false},
    {"lock_add_to_register", {0xF0, 0x03, 0x05, 0, 1, 0, 0}, true, DS, false},
    {"lock_add_register_form", {0xF0, 0x01, 0xC0}, true, 0, false},
    {"lock_sub_immediate", {0xF0, 0x83, 0x2D, 0, 1, 0, 0, 1}, false, DS, false},
    {"lock_cmp_immediate", {0xF0, 0x83, 0x3D, 0, 1, 0, 0, 1}, true, DS, false},
    {"lock_cmp_to_memory", {0xF0, 0x39, 0x05, 0, 1, 0, 0}, true, DS, false},
    {"lock_neg", {0xF0, 0xF7, 0x1D, 0, 1, 0, 0}, false, DS, false},
    {"lock_mul", {0xF0, 0xF7, 0x25, 0, 1, 0, 0}, true, DS, false},
    {"lock_dec", {0xF0, 0xFE, 0x0D, 0, 1, 0, 0}, false, DS, false},
    {"lock_push_memory", {0xF0, 0xFF, 0x35, 0, 1, 0, 0}, true, DS, false},
    {"lock_xchg", {0xF0, 0x87, 0x05, 0, 1, 0, 0}, false, DS, false},
    {"lock_bt_reads_only", {0xF0, 0x0F, 0xA3, 0x05, 0, 1, 0, 0}, true, DS, false},
    {"lock_btc_immediate", {0xF0, 0x0F, 0xBA, 0x3D, 0, 1, 0, 0, 1}, false, DS, false},
    {"lock_cmpxchg", {0xF0, 0x0F, 0xB1, 0x0D, 0, 1, 0, 0}, false, DS, false},
    {"lock_cmpxchg8b", {0xF0, 0x0F, 0xC7, 0x0D, 0, 1, 0, 0}, false, DS, false},
    {"lock_rdrand_form", {0xF0, 0x0F, 0xC7, 0xF0}, true, 0, false},
    {"lock_after_other_prefixes", {0x66, 0x3E, 0xF0, 0x89, 0x05, 0, 1, 0, 0}, true, DS, false},
    {"lock_nop", {0xF0, 0x90}, true, 0, false},
    // the segment of a memory operand
    {"esp_base_is_the_stack", {0x8B, 0x04, 0x24}, false, SS, false},
    {"ebp_base_is_the_stack", {0x8B, 0x45, 0xFC}, false, SS, false},
    {"ebp_index_is_data", {0x8B, 0x04, 0x2B}, false, DS, false},
    {"no_base_after_sib", {0x8B, 0x04, 0x25, 0, 1, 0, 0}, false, DS, false},
    {"absolute_address", {0x8B, 0x05, 0, 1, 0, 0}, false, DS, false},
    {"operand_size_prefix_first", {0x66, 0x8B, 0x05, 0, 1, 0, 0}, false, DS, false},
    {"override_wins", {0x26, 0x8B, 0x45, 0xFC}, false, ES, false},
    {"last_override_wins", {0x64, 0x65, 0x8B, 0x00}, false, GS, false},
    {"bp_based_16_bit_address", {0x67, 0x8B, 0x02}, false, SS, false},
    {"bx_based_16_bit_address", {0x67, 0x8B, 0x07}, false, DS, false},
    {"real_mode_bp", {0x8B, 0x46, 0x02}, false, SS, false, true},
    {"movs_both_sides", {0xA5}, false, DS | ES, false},
    {"movs_overridden_source", {0x2E, 0xA5}, false, CS | ES, false},
    {"stos_es_only", {0x64, 0xAB}, false, ES, false},
    {"lods", {0xAC}, false, DS, false},
    {"xlat", {0x65, 0xD7}, false, GS, false},
    {"moffs", {0xA3, 0, 1, 0, 0}, false, DS, false},
    {"x87_load", {0xD9, 0x05, 0, 1, 0, 0}, false, DS, false},
    {"sse_three_byte_map", {0x66, 0x0F, 0x38, 0x00, 0x05, 0, 1, 0, 0}, false, DS, false},
    // what touches no memory
    {"register_move", {0x89, 0xC0}, false, 0, false},
    {"lea", {0x8D, 0x05, 0, 1, 0, 0}, false, 0, false},
    {"long_nop", {0x0F, 0x1F, 0x40, 0x00}, false, 0, false},
    {"prefetch", {0x0F, 0x18, 0x05, 0, 1, 0, 0}, false, 0, false},
    {"jcc_near", {0x0F, 0x84, 0, 1, 0, 0}, false, 0, false},
    {"cut_short", {0x66}, false, 0, false},
    // loads of a segment register
    {"mov_to_ds", {0x8E, 0xD8}, false, 0, true},
    {"mov_to_ds_from_memory", {0x8E, 0x1D, 0, 1, 0, 0}, false, DS, true},
    {"pop_fs", {0x0F, 0xA1}, false, 0, true},
    {"lds", {0xC5, 0x05, 0, 1, 0, 0}, false, DS, true},
    {"vector_prefix_is_not_lds", {0xC5, 0xF8, 0x77}, false, 0, false},
    {"lgs", {0x0F, 0xB5, 0x05, 0, 1, 0, 0}, false, DS, true},
};

void PrintTo(const facts_case &c, std::ostream *os) {
    *os << c.name;
}

class Refusals : public testing::TestWithParam<facts_case> {};

} // namespace

TEST_P(Refusals, ReadsTheInstructionAsTheProcessor) {
    const facts_case &c = GetParam();
    insn_facts f = read_insn_facts(c.bytes.data(), c.bytes.size(), c.real_mode);
    EXPECT_EQ(f.lock_refused, c.lock_refused);
    EXPECT_EQ(f.segments, c.segments);
    EXPECT_EQ(f.loads_segment, c.loads_segment);
    // the hook's quick test never skips what the full reading finds while segments are usable
    if (f.lock_refused || f.loads_segment) {
        EXPECT_TRUE(may_lock_or_load(c.bytes.data(), c.bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, Refusals, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<facts_case> &i) {
                             return std::string(i.param.name);
                         });

// rep before a string instruction is told apart (no access when ecx is 0), popfd and iret load
// eflags, and a lock found at the end of memory reads no byte past it.
TEST(Refusals, RepeatsFlagsAndTheEndOfMemory) {
    const uint8_t rep_stos[] = {0xF3, 0xAA}, popfd[] = {0x9D}, iret[] = {0xCF};
    EXPECT_TRUE(read_insn_facts(rep_stos, 2, false).repeated_string);
    EXPECT_FALSE(read_insn_facts(rep_stos + 1, 1, false).repeated_string);
    EXPECT_TRUE(read_insn_facts(popfd, 1, false).loads_flags);
    EXPECT_TRUE(read_insn_facts(iret, 1, false).loads_flags);
    EXPECT_TRUE(may_lock_or_load(popfd, 1));
    const uint8_t memory[] = {0x90, 0x90, 0xF0, 0x8B};
    EXPECT_TRUE(refused_lock_at(memory, 4, 2));
    EXPECT_FALSE(refused_lock_at(memory, 4, 1));
    EXPECT_FALSE(refused_lock_at(memory, 4, 4));
}

// Instructions cut short by the end of memory, laid before a page that cannot be read: the
// reading stops at the last byte (a read past it would end the test) and says what it says of
// the same bytes anywhere else.
TEST(Refusals, CutShortBeforeAnUnreadablePage) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<uint8_t *>(map) + page, page, PROT_NONE), 0);
    uint8_t *end = static_cast<uint8_t *>(map) + page;
    const std::vector<std::vector<uint8_t>> cut = {
        {0xF0, 0xFF}, {0xFF}, {0xF0, 0xF7}, {0x8B}, {0x0F, 0xBA}, {0x66, 0xF6}, {0xF0, 0x0F, 0xC7},
    };
    for (const std::vector<uint8_t> &bytes : cut) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        uint8_t *at = end - bytes.size();
        std::copy(bytes.begin(), bytes.end(), at);
        insn_facts f = read_insn_facts(at, bytes.size(), false);
        std::vector<uint8_t> elsewhere = bytes;
        elsewhere.push_back(0xFF); // a byte past the end that would change the reading
        insn_facts g = read_insn_facts(elsewhere.data(), bytes.size(), false);
        EXPECT_EQ(f.length, 0u);
        EXPECT_EQ(f.lock_refused, g.lock_refused);
        EXPECT_EQ(f.transfers, g.transfers);
        EXPECT_EQ(refused_lock_at(static_cast<uint8_t *>(map), static_cast<uint32_t>(page),
                                  static_cast<uint32_t>(page - bytes.size())),
                  f.lock_refused);
    }
    munmap(map, 2 * page);
}

// Where the emulator aborts translating a stretch, the refused lock is found after instructions
// of every length the decoder knows; a jump before it ends the search.
TEST(Refusals, FindsTheRefusedLockOfAStretch) {
    const std::vector<std::vector<uint8_t>> before = {
        {0x90},                               // nop
        {0xB8, 1, 2, 3, 4},                   // mov eax,imm32
        {0x83, 0x84, 0xB3, 0, 1, 0, 0, 7},    // add dword [ebx+esi*4+0x100],7
        {0x66, 0xB8, 0x34, 0x12},             // mov ax,imm16
        {0xF6, 0x00, 0x01},                   // test byte [eax],1
        {0xF7, 0x18},                         // neg dword [eax]: no immediate
        {0xC1, 0x65, 0xFC, 0x03},             // shl dword [ebp-4],3
        {0x0F, 0xB7, 0x05, 0, 1, 0, 0},       // movzx eax,word [0x100]
        {0x66, 0x0F, 0x70, 0xC1, 0x00},       // pshufd xmm0,xmm1,0
        {0x66, 0x0F, 0x3A, 0x0F, 0xC1, 0x08}, // palignr xmm0,xmm1,8
        {0x69, 0x03, 0xE8, 0x03, 0, 0},       // imul eax,[ebx],1000
        {0xC8, 0x08, 0x00, 0x00},             // enter 8,0
        {0xA0, 0, 1, 0, 0},                   // mov al,[0x100]
        {0x67, 0x8B, 0x47, 0x10},             // mov eax,[bx+0x10]
        {0x8D, 0x04, 0x45, 0, 0, 0, 0},       // lea eax,[eax*2]
        {0x8B, 0x04, 0x25, 0, 1, 0, 0},       // mov eax,[0x100] through a SIB byte
    };
    std::vector<uint8_t> memory;
    for (const std::vector<uint8_t> &insn : before)
        memory.insert(memory.end(), insn.begin(), insn.end());
    uint32_t lock_at = static_cast<uint32_t>(memory.size());
    const uint8_t lock_cmp[] = {0xF0, 0x39, 0x05, 0, 1, 0, 0};
    memory.insert(memory.end(), lock_cmp, lock_cmp + sizeof lock_cmp);
    uint32_t size = static_cast<uint32_t>(memory.size());
    EXPECT_EQ(first_refused_lock(memory.data(), size, 0, 4096, false), lock_at);
    EXPECT_EQ(first_refused_lock(memory.data(), size, 0, lock_at, false), -1); // not that far
    memory[0] = 0xC3;                                                          // ret
    EXPECT_EQ(first_refused_lock(memory.data(), size, 0, 4096, false), -1);
}
