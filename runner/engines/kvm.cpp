// The hardware engine. The program runs at privilege level 3 in 32-bit protected mode, its
// segments limited to its memory, so that every address outside it, every privileged
// instruction and every interrupt but the system call ends in a CPU exception. Each interrupt
// gate leads to a hlt of its own in the system's pages above the program's reach; a hlt leaves
// the virtual machine, and its address names the vector. The system call is served here;
// anything else is handed to the emulator, which runs the faulting instruction again and
// reports it in the same words as on a run it did alone. Paging stays off: some hosts' virtual
// machines refuse it in 32-bit mode, and the segment limits protect as much.

#include "engines/kvm.h"
#include "common/run_types.h"
#include "engines/engine.h"
#include "engines/refusals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/kvm.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

constexpr uint32_t PAGE = 0x1000;

// The system's pages, at the top of the address space: the kernel stack, then the interrupt
// table with its stubs and the task state, then the descriptor table.
constexpr uint32_t SYSTEM_BASE = KVM_SYSTEM_BASE;
constexpr uint32_t SYSTEM_SIZE = KVM_SYSTEM_SIZE;
constexpr uint32_t KERNEL_STACK = SYSTEM_BASE + PAGE; // grows down inside the first page
constexpr uint32_t IDT = KVM_IDT;
constexpr uint32_t STUBS = KVM_STUBS;
constexpr uint32_t IRET = IDT + 0x900;
constexpr uint32_t TSS = KVM_TSS;
constexpr uint32_t GDT = KVM_GDT;

constexpr uint16_t KERNEL_CS = 0x08, KERNEL_SS = 0x10, USER_CS = 0x1B, USER_DS = 0x23,
                   TSS_SEL = 0x28;
constexpr uint32_t SYSCALL_VECTOR = 0x40, DEBUG_VECTOR = 1, INVALID_VECTOR = 6,
                   ALIGNMENT_VECTOR = 17;

static volatile sig_atomic_t time_is_up;
static kvm_run *volatile running; // the shared run area, for the time limit's signal handler

// The state of one virtual machine: its file descriptors and the host memory behind it.
struct vm {
    int sys = -1, fd = -1, cpu = -1;
    kvm_run *run = nullptr;
    size_t run_size = 0;
    uint8_t *system = nullptr; // SYSTEM_SIZE bytes, at SYSTEM_BASE in the guest
};

// The host address of guest address addr in the system's pages.
static uint8_t *system_byte(vm *v, uint32_t addr) {
    return v->system + (addr - SYSTEM_BASE);
}

// Closes whatever open_vm got to.
static void close_vm(vm *v) {
    if (v->run) munmap(v->run, v->run_size);
    if (v->system) munmap(v->system, SYSTEM_SIZE);
    for (int fd : {v->cpu, v->fd, v->sys})
        if (fd >= 0) close(fd);
    *v = vm{};
}

// Opens /dev/kvm, a virtual machine and its one processor; why says what refused.
static bool open_vm(vm *v, std::string *why) {
    v->sys = open("/dev/kvm", O_RDWR | O_CLOEXEC);
    if (v->sys < 0) {
        *why = std::string("/dev/kvm: ") + strerror(errno);
        return false;
    }
    if (ioctl(v->sys, KVM_GET_API_VERSION, 0) != KVM_API_VERSION) {
        *why = "/dev/kvm speaks another interface version";
        return false;
    }
    v->fd = ioctl(v->sys, KVM_CREATE_VM, 0);
    if (v->fd >= 0) v->cpu = ioctl(v->fd, KVM_CREATE_VCPU, 0);
    int size = v->cpu >= 0 ? ioctl(v->sys, KVM_GET_VCPU_MMAP_SIZE, 0) : -1;
    if (size <= 0) {
        *why = std::string("no virtual machine: ") + strerror(errno);
        return false;
    }
    v->run_size = static_cast<size_t>(size);
    void *run = mmap(nullptr, v->run_size, PROT_READ | PROT_WRITE, MAP_SHARED, v->cpu, 0);
    if (run == MAP_FAILED) {
        *why = std::string("no run area: ") + strerror(errno);
        return false;
    }
    v->run = static_cast<kvm_run *>(run);
    return true;
}

bool kvm_native() {
    return access("/sys/module/kvm_intel", F_OK) == 0 || access("/sys/module/kvm_amd", F_OK) == 0;
}

// Gives the guest size bytes of host memory at physical address phys.
static bool map_memory(vm *v, uint32_t slot, uint64_t phys, void *host, uint64_t size) {
    kvm_userspace_memory_region r = {};
    r.slot = slot;
    r.guest_phys_addr = phys;
    r.memory_size = size;
    r.userspace_addr = reinterpret_cast<uint64_t>(host);
    return ioctl(v->fd, KVM_SET_USER_MEMORY_REGION, &r) == 0;
}

// A 32-bit segment descriptor from 0 over pages pages, with the given access byte; the
// accessed bit is preset, so that loading a segment never writes the table.
static uint64_t descriptor(uint8_t access, uint32_t pages) {
    uint64_t limit = pages - 1;
    return (limit & 0xFFFF) | (uint64_t(access | 1) << 40) | ((limit >> 16) << 48) | (0xCull << 52);
}

// The descriptor of the task state, which holds the stack that interrupts switch to.
static uint64_t tss_descriptor() {
    uint64_t base = TSS, limit = 0x67;
    return limit | ((base & 0xFFFFFF) << 16) | (0x8Bull << 40) | ((base >> 24) << 56);
}

// An interrupt gate to the stub of vector; only the system call may be raised by the program.
static uint64_t gate(uint32_t vector) {
    uint64_t offset = STUBS + vector;
    uint64_t access = vector == SYSCALL_VECTOR ? 0xEE : 0x8E;
    return (offset & 0xFFFF) | (uint64_t(KERNEL_CS) << 16) | (access << 40) |
           ((offset >> 16) << 48);
}

void kvm_build_system(uint8_t *system, uint32_t pages) {
    vm host = {};
    host.system = system;
    vm *v = &host;
    uint64_t gdt[6] = {0,
                       descriptor(0x9A, 0x100000),
                       descriptor(0x92, 0x100000),
                       descriptor(0xFA, pages),
                       descriptor(0xF2, pages),
                       tss_descriptor()};
    memcpy(system_byte(v, GDT), gdt, sizeof gdt);
    for (uint32_t n = 0; n < 256; n++) {
        uint64_t g = gate(n);
        memcpy(system_byte(v, IDT + n * 8), &g, 8);
        *system_byte(v, STUBS + n) = 0xF4; // hlt
    }
    *system_byte(v, IRET) = 0xCF;
    uint32_t esp0 = KERNEL_STACK, ss0 = KERNEL_SS;
    memcpy(system_byte(v, TSS + 4), &esp0, 4);
    memcpy(system_byte(v, TSS + 8), &ss0, 4);
    uint16_t no_port_map = 0x68; // past the limit: every port is refused to the program
    memcpy(system_byte(v, TSS + 0x66), &no_port_map, 2);
}

// A segment of the program (dpl 3) over its memory of pages pages.
static kvm_segment segment(uint16_t selector, uint8_t type, uint32_t pages) {
    kvm_segment s = {};
    s.base = 0;
    s.limit = pages * PAGE - 1;
    s.selector = selector;
    s.type = type;
    s.present = 1;
    s.dpl = 3;
    s.db = 1;
    s.s = 1;
    s.g = 1;
    return s;
}

// Puts the processor in protected mode at the entry point in ring 3.
static bool enter_program(vm *v, uint32_t entry, uint32_t stack, uint32_t pages) {
    kvm_sregs sr;
    if (ioctl(v->cpu, KVM_GET_SREGS, &sr) != 0) return false;
    sr.cs = segment(USER_CS, 0xB, pages);
    sr.ds = sr.es = sr.fs = sr.gs = sr.ss = segment(USER_DS, 0x3, pages);
    sr.tr = {};
    sr.tr.base = TSS;
    sr.tr.limit = 0x67;
    sr.tr.selector = TSS_SEL;
    sr.tr.type = 0xB;
    sr.tr.present = 1;
    sr.ldt = {};
    sr.ldt.unusable = 1;
    sr.ldt.type = 2;
    sr.ldt.present = 1;
    sr.gdt.base = GDT;
    sr.gdt.limit = 6 * 8 - 1;
    sr.idt.base = IDT;
    sr.idt.limit = 256 * 8 - 1;
    // protection, coprocessor, native x87 errors, and alignment checks where the program asks
    // for them (its AC flag), as on the processor's other engine
    sr.cr0 = 0x1 | 0x2 | 0x10 | 0x20 | 0x40000;
    sr.cr3 = 0;
    sr.cr4 = 0x200 | 0x400; // SSE and its exceptions, as the emulator offers them
    sr.efer = 0;
    if (ioctl(v->cpu, KVM_SET_SREGS, &sr) != 0) return false;
    kvm_regs r = {};
    r.rip = entry;
    r.rsp = stack;
    r.rflags = 0x202;
    return ioctl(v->cpu, KVM_SET_REGS, &r) == 0;
}

// The frame an interrupt left on the kernel stack: eip, cs, eflags, esp, ss of the program,
// after an error code for the exceptions that push one.
struct frame {
    uint32_t *at; // the eip slot, in host memory; null: no frame
    uint32_t eip() const { return at[0]; }
    uint32_t eflags() const { return at[2]; }
    uint32_t esp() const { return at[3]; }
};

// The frame at the kernel stack pointer rsp, or none when rsp is not where an interrupt from
// the program leaves it.
static frame frame_at(vm *v, uint64_t rsp) {
    if (rsp != KERNEL_STACK - 20 && rsp != KERNEL_STACK - 24) return {nullptr};
    return {reinterpret_cast<uint32_t *>(system_byte(v, KERNEL_STACK - 20))};
}

// The one virtual machine of the process and its run.
static vm the_vm;
static guest_space space;
static call_service serve;
static cpu_state state; // the program's registers where the last run stopped
static timer_t timer;

// Serves the system call whose frame is f through the machine; true when the program goes on,
// else stop says how the run ended.
static bool serve_call(vm *v, kvm_regs *r, frame f, engine_stop *stop) {
    guest_regs g = {uint32_t(r->rax), uint32_t(r->rbx), uint32_t(r->rcx), uint32_t(r->rdx),
                    uint32_t(r->rsi), uint32_t(r->rdi), f.eflags(),       USER_DS};
    if (!serve(SYSCALL_VECTOR, f.eip() - 2, &g, stop)) return false;
    r->rax = g.eax;
    r->rbx = g.ebx;
    r->rcx = g.ecx;
    r->rdx = g.edx;
    r->rsi = g.esi;
    r->rdi = g.edi;
    f.at[2] = kvm_return_flags(g.eflags);
    r->rip = IRET; // back to the program through its own frame
    r->rsp = KERNEL_STACK - 20;
    if (ioctl(v->cpu, KVM_SET_REGS, r) == 0) return true;
    *stop = engine_stop{};
    stop->status = RUN_INTERNAL;
    stop->message = "the hardware engine failed: the processor's registers could not be written";
    return false;
}

// KVM_GET_XSAVE by the number the kernel knows, for its 4096 bytes: compiled as C++, the
// header's flexible member adds an empty struct's bytes to struct kvm_xsave, and so to the
// request's number, which the kernel then refuses (EINVAL).
constexpr unsigned long GET_XSAVE = _IOC(_IOC_READ, KVMIO, 0xa4, 4096);

// Keeps the program's x87 and SSE registers in the state, in fxsave's layout, for the emulator
// that goes on after a hand-over; false when they cannot be read. Some hosts leave MXCSR out of
// KVM_GET_FPU's answer, so it is taken from the xsave area where that can be read.
static bool keep_fpu(vm *v) {
    kvm_fpu fpu;
    if (ioctl(v->cpu, KVM_GET_FPU, &fpu) != 0) return false;
    uint32_t xsave[1024]; // the legacy area's MXCSR is its seventh word
    if (ioctl(v->cpu, GET_XSAVE, xsave) == 0) fpu.mxcsr = xsave[6];
    uint8_t *area = state.fpu;
    memset(area, 0, FXSAVE_SIZE);
    memcpy(area, &fpu.fcw, 2);
    memcpy(area + 2, &fpu.fsw, 2);
    area[4] = fpu.ftwx;
    memcpy(area + 6, &fpu.last_opcode, 2);
    memcpy(area + 24, &fpu.mxcsr, 4);
    for (int i = 0; i < 8; i++) memcpy(area + 32 + 16 * i, fpu.fpr[i], 16);
    for (int i = 0; i < 8; i++) memcpy(area + 160 + 16 * i, fpu.xmm[i], 16);
    state.has_fpu = true;
    return true;
}

// The x87 and SSE registers a program starts with, as the processor's other engines give them:
// every exception masked, double-extended precision, an empty stack.
static bool reset_fpu(vm *v) {
    kvm_fpu fpu = {};
    fpu.fcw = 0x37F;
    fpu.mxcsr = 0x1F80;
    return ioctl(v->cpu, KVM_SET_FPU, &fpu) == 0;
}

// Keeps the program's registers: those before the interrupt of frame f, or with no frame
// (f.at null) the processor's own, when the program itself was running. False when the
// segment registers cannot be read.
static bool keep_state(vm *v, const kvm_regs &r, frame f) {
    kvm_sregs sr;
    if (ioctl(v->cpu, KVM_GET_SREGS, &sr) != 0) return false;
    bool framed = f.at != nullptr;
    state.r[EAX] = uint32_t(r.rax);
    state.r[ECX] = uint32_t(r.rcx);
    state.r[EDX] = uint32_t(r.rdx);
    state.r[EBX] = uint32_t(r.rbx);
    state.r[ESP] = framed ? f.esp() : uint32_t(r.rsp);
    state.r[EBP] = uint32_t(r.rbp);
    state.r[ESI] = uint32_t(r.rsi);
    state.r[EDI] = uint32_t(r.rdi);
    state.eip = framed ? f.eip() : uint32_t(r.rip);
    state.eflags = framed ? f.eflags() : uint32_t(r.rflags);
    state.cs = USER_CS;
    state.ss = USER_DS;
    state.ds = sr.ds.selector;
    state.es = sr.es.selector;
    state.fs = sr.fs.selector;
    state.gs = sr.gs.selector;
    return keep_fpu(v);
}

// A stop that is the engine's own failure.
static engine_stop failure(const std::string &why) {
    engine_stop s;
    s.status = RUN_INTERNAL;
    s.message = "the hardware engine failed: " + why;
    return s;
}

// A stop where the registers are kept: a hand-over, or the budget used up.
static engine_stop kept(vm *v, const kvm_regs &r, frame f, bool hand_over) {
    if (!keep_state(v, r, f)) return failure("the processor's registers could not be read");
    engine_stop s;
    s.hand_over = hand_over;
    s.status = hand_over ? 0 : RUN_BUDGET;
    s.eip = state.eip;
    return s;
}

// The time limit's signal: the processor leaves the guest at once, or does not enter it again.
static void on_time_up(int) {
    time_is_up = 1;
    if (running) running->immediate_exit = 1;
}

// Arms a timer of cpu_ns nanoseconds of this process's processor time.
static bool arm_time_limit(timer_t *timer, uint64_t cpu_ns) {
    struct sigaction sa = {};
    sa.sa_handler = on_time_up;
    sa.sa_flags = SA_RESTART; // a console read waiting for input is not cut short
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGVTALRM, &sa, nullptr) != 0) return false;
    sigevent ev = {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGVTALRM;
    if (timer_create(CLOCK_PROCESS_CPUTIME_ID, &ev, timer) != 0) return false;
    itimerspec when = {};
    when.it_value.tv_sec = static_cast<time_t>(cpu_ns / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(cpu_ns % 1000000000);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    if (timer_settime(*timer, 0, &when, nullptr) == 0) return true;
    timer_delete(*timer);
    return false;
}

static uint64_t process_ns() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000 + uint64_t(t.tv_nsec);
}

// A fault the machine reports itself rather than hand over (what says which): a single-step
// trap, taken after the instruction as the emulator reports it too, or an alignment check,
// which the emulator does not make.
static engine_stop own_fault(vm *v, const kvm_regs &r, frame f, const char *what) {
    engine_stop s = kept(v, r, f, false);
    if (!s.message.empty()) return s;
    s.status = RUN_FAULT;
    s.what = what;
    return s;
}

// An invalid instruction: the machine's own fault where it is a lock prefix the processor
// refuses (the emulator may abort translating it), else the emulator's to report.
static engine_stop invalid_instruction(vm *v, const kvm_regs &r, frame f) {
    engine_stop s = kept(v, r, f, true);
    if (s.message.empty() && refused_lock_at(space.base, program_end(space), state.eip)) {
        s.hand_over = false;
        s.status = RUN_FAULT;
        s.what = "invalid instruction";
    }
    return s;
}

// Runs until the program ends or leaves for the emulator. An exit the machine gives for the
// program's own instruction (an access it could not serve, say) hands that instruction over too.
static engine_stop run_loop(vm *v) {
    for (;;) {
        int rc = ioctl(v->cpu, KVM_RUN, 0);
        if (rc != 0 && errno != EINTR)
            return failure(std::string("the virtual machine failed: ") + strerror(errno));
        kvm_regs r;
        if (ioctl(v->cpu, KVM_GET_REGS, &r) != 0)
            return failure("the processor's registers could not be read");
        bool in_system = r.rip >= SYSTEM_BASE && r.rip < uint64_t(SYSTEM_BASE) + SYSTEM_SIZE;
        frame f = in_system ? frame_at(v, r.rsp) : frame{nullptr};
        if (in_system && !f.at) return failure("the virtual machine lost its interrupt frame");
        if (rc != 0 || v->run->exit_reason == KVM_EXIT_INTR) {
            if (!time_is_up) continue;
            return kept(v, r, f, false);
        }
        bool at_stub = v->run->exit_reason == KVM_EXIT_HLT && r.rip > STUBS && r.rip <= STUBS + 256;
        if (!at_stub) {
            if (!in_system) return kept(v, r, f, true);
            return failure("the virtual machine stopped unexpectedly (exit " +
                           std::to_string(v->run->exit_reason) + ")");
        }
        uint32_t vector = uint32_t(r.rip) - 1 - STUBS;
        if (vector == DEBUG_VECTOR) return own_fault(v, r, f, "debug exception"); // a trap
        if (vector == ALIGNMENT_VECTOR) return own_fault(v, r, f, "alignment check");
        if (vector == INVALID_VECTOR) return invalid_instruction(v, r, f);
        if (vector != SYSCALL_VECTOR) return kept(v, r, f, true);
        kvm_regs before = r;
        engine_stop stop;
        if (serve_call(v, &r, f, &stop)) continue;
        keep_state(v, before, f); // the registers of the ending call, for the report
        return stop;
    }
}

uint32_t kvm_return_flags(uint32_t eflags) {
    // the return to ring 3 would take the I/O privilege, nested-task and virtual-8086 bits too
    return eflags & ~0x27000u;
}

static bool kvm_open(const guest_space &sp, const cpu_state &s, call_service service,
                     std::string *why) {
    space = sp;
    serve = service;
    state = s;
    if (sp.real_mode) {
        *why = "real mode is the emulator's alone";
        return false;
    }
    if (!open_vm(&the_vm, why)) {
        close_vm(&the_vm);
        return false;
    }
    void *sys =
        mmap(nullptr, SYSTEM_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (sys == MAP_FAILED) {
        close_vm(&the_vm);
        *why = "no memory for the system area";
        return false;
    }
    the_vm.system = static_cast<uint8_t *>(sys);
    uint32_t pages = sp.size / PAGE;
    kvm_build_system(the_vm.system, pages);
    bool ready = map_memory(&the_vm, 0, 0, sp.base, sp.size) &&
                 map_memory(&the_vm, 1, SYSTEM_BASE, the_vm.system, SYSTEM_SIZE) &&
                 ioctl(the_vm.fd, KVM_SET_TSS_ADDR, 0xFFFBD000ul) == 0 &&
                 enter_program(&the_vm, s.eip, s.r[ESP], pages) && reset_fpu(&the_vm);
    if (!ready) {
        *why = "the virtual machine could not be set up";
        close_vm(&the_vm);
        return false;
    }
    return true;
}

static engine_stop kvm_run_program(run_budget *left) {
    time_is_up = 0;
    running = the_vm.run; // before the timer is armed, so that its signal always finds the run area
    if (!arm_time_limit(&timer, std::max<uint64_t>(left->cpu_ns, 1))) {
        running = nullptr;
        return failure("the time limit could not be set");
    }
    uint64_t start = process_ns();
    engine_stop stop = run_loop(&the_vm);
    uint64_t used = process_ns() - start;
    left->cpu_ns = used < left->cpu_ns ? left->cpu_ns - used : 0;
    running = nullptr;
    timer_delete(timer);
    return stop;
}

static void kvm_get_state(cpu_state *s) {
    *s = state;
}

static void kvm_close() {
    close_vm(&the_vm);
}

const engine_ops kvm_engine = {"kvm", kvm_open, kvm_run_program, kvm_get_state, kvm_close};
