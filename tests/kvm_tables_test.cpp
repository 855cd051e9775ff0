// The hardware engine's own tables, read back without a virtual machine: on a host without
// processor virtualisation no run reaches them, so a wrong gate or a flag let through would
// pass every other test.

#include "engines/kvm.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

uint64_t entry(const std::vector<uint8_t> &sys, uint32_t addr) {
    uint64_t v;
    memcpy(&v, &sys[addr - KVM_SYSTEM_BASE], 8);
    return v;
}

std::vector<uint8_t> system_pages(uint32_t pages) {
    std::vector<uint8_t> sys(KVM_SYSTEM_SIZE, 0);
    kvm_build_system(sys.data(), pages);
    return sys;
}

} // namespace

// Every vector has a present 32-bit interrupt gate into the kernel's code, to a hlt of its own;
// only the system call's gate may be raised from the program's privilege level.
TEST(KvmTables, GatesLeadEachVectorToItsOwnHalt) {
    std::vector<uint8_t> sys = system_pages(16);
    for (uint32_t n = 0; n < 256; n++) {
        uint64_t g = entry(sys, KVM_IDT + n * 8);
        uint32_t offset = uint32_t(g & 0xFFFF) | uint32_t((g >> 48) << 16);
        uint8_t access = uint8_t(g >> 40);
        EXPECT_EQ(offset, KVM_STUBS + n) << n;
        EXPECT_EQ((g >> 16) & 0xFFFF, 0x08u) << n;
        EXPECT_EQ(access & 0x9F, 0x8E) << n; // present, interrupt gate
        EXPECT_EQ((access >> 5) & 3, n == 0x40 ? 3 : 0) << n;
        EXPECT_EQ(sys[KVM_STUBS + n - KVM_SYSTEM_BASE], 0xF4) << n;
    }
}

// The program's code and data descriptors end where its memory ends, at its privilege level;
// the task state's port map lies past its limit, so no port is the program's.
TEST(KvmTables, ProgramSegmentsEndWithItsMemory) {
    for (uint32_t pages : {1u, 16u, 0x4000u}) {
        std::vector<uint8_t> sys = system_pages(pages);
        for (int i : {3, 4}) {
            uint64_t d = entry(sys, KVM_GDT + i * 8);
            uint32_t limit = uint32_t(d & 0xFFFF) | uint32_t(((d >> 48) & 0xF) << 16);
            EXPECT_EQ(limit, pages - 1) << pages;
            EXPECT_EQ((d >> 55) & 1, 1u);                     // in pages
            EXPECT_EQ((d >> 45) & 3, 3u);                     // ring 3
            EXPECT_EQ((d >> 16) & 0xFFFFFF, 0u);              // from address 0
            EXPECT_EQ((d >> 40) & 0x8, i == 3 ? 0x8u : 0x0u); // code, then data
        }
        uint16_t iomap;
        memcpy(&iomap, &sys[KVM_TSS + 0x66 - KVM_SYSTEM_BASE], 2);
        EXPECT_GT(iomap, 0x67);
    }
}

// The flags a system call gives back never carry the I/O privilege level, nested task or
// virtual-8086 mode, whatever the call left in them; the program's own flags pass.
TEST(KvmTables, ReturnFlagsDropTheSystemBits) {
    EXPECT_EQ(kvm_return_flags(0xFFFFFFFF) & 0x27000u, 0u);
    EXPECT_EQ(kvm_return_flags(0x3000), 0u);
    EXPECT_EQ(kvm_return_flags(0x4000), 0u);
    EXPECT_EQ(kvm_return_flags(0x20000), 0u);
    EXPECT_EQ(kvm_return_flags(0x8D5 | 0x200 | 0x100), 0x8D5u | 0x200 | 0x100);
}

// The kernel's code and data are flat over the whole address space at privilege level 0; the
// task state's descriptor covers the task state itself, and an interrupt from the program switches
// to the kernel's data and the stack at the top of the first system page, where the engine reads
// the interrupt's frame.
TEST(KvmTables, KernelSegmentsAndTaskState) {
    std::vector<uint8_t> sys = system_pages(16);
    for (int i : {1, 2}) {
        uint64_t d = entry(sys, KVM_GDT + i * 8);
        uint32_t limit = uint32_t(d & 0xFFFF) | uint32_t(((d >> 48) & 0xF) << 16);
        EXPECT_EQ(limit, 0xFFFFFu) << i;
        EXPECT_EQ((d >> 52) & 0xF, 0xCu) << i; // in pages, 32-bit
        EXPECT_EQ((d >> 40) & 0xFF, i == 1 ? 0x9Bu : 0x93u) << i;
        EXPECT_EQ((d >> 16) & 0xFFFFFF, 0u) << i;
        EXPECT_EQ(d >> 56, 0u) << i;
    }
    uint64_t t = entry(sys, KVM_GDT + 5 * 8);
    EXPECT_EQ(t & 0xFFFF, 0x67u);
    EXPECT_EQ(uint32_t((t >> 16) & 0xFFFFFF) | uint32_t((t >> 56) << 24), KVM_TSS);
    EXPECT_EQ((t >> 40) & 0xFF, 0x8Bu); // present, 32-bit task state
    uint32_t esp0, ss0;
    memcpy(&esp0, &sys[KVM_TSS + 4 - KVM_SYSTEM_BASE], 4);
    memcpy(&ss0, &sys[KVM_TSS + 8 - KVM_SYSTEM_BASE], 4);
    EXPECT_EQ(esp0, KVM_SYSTEM_BASE + 0x1000);
    EXPECT_EQ(ss0, 0x10u);
}
