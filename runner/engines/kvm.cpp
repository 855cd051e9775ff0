// The hardware engine. The program runs at privilege level 3 in 32-bit protected mode, its
// segments limited to its memory, so that every address outside it, every privileged
// instruction and every interrupt but the system call ends in a CPU exception. Each interrupt
// gate leads to a hlt of its own in the system's pages above the program's reach; a hlt leaves
// the virtual machine, and its address names the vector. The system call is served here;
// anything else is handed to the emulator, which runs the faulting instruction again and
// reports it in the same words as on a run it did alone. Paging stays off: some hosts' virtual
// machines refuse it in 32-bit mode, and the segment limits protect as much.

#include "engines/kvm.h"
#include "run/runner.h"
#include "system/syscalls.h"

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
constexpr uint32_t SYSTEM_BASE = 0xFFFFD000;
constexpr uint32_t SYSTEM_SIZE = 3 * PAGE;
constexpr uint32_t KERNEL_STACK = SYSTEM_BASE + PAGE; // grows down inside the first page
constexpr uint32_t IDT = SYSTEM_BASE + PAGE;
constexpr uint32_t STUBS = IDT + 0x800;
constexpr uint32_t IRET = IDT + 0x900;
constexpr uint32_t TSS = IDT + 0xA00;
constexpr uint32_t GDT = SYSTEM_BASE + 2 * PAGE;

constexpr uint16_t KERNEL_CS = 0x08, KERNEL_SS = 0x10, USER_CS = 0x1B, USER_DS = 0x23,
                   TSS_SEL = 0x28;
constexpr uint32_t SYSCALL_VECTOR = 0x40;

static volatile sig_atomic_t time_is_up;
static kvm_run *volatile running; // the shared run area, for the time limit's signal handler
static uint64_t used_ns;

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

// Fills the system's pages: the descriptors (the program's limited to its memory of pages
// pages), the interrupt gates and their stubs, and the task state.
static void build_system(vm *v, uint32_t pages) {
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
    sr.cr0 = 0x1 | 0x2 | 0x10 | 0x20; // protection, coprocessor, native x87 errors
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

// Guest memory for the system calls: the program's own.
static machine *call_machine;

static uint8_t *guest_bytes(uint32_t addr, size_t n) {
    if (addr <= call_machine->memory_size && n <= call_machine->memory_size - addr)
        return call_machine->memory + addr;
    return nullptr;
}

static bool host_read(void *, uint32_t addr, void *buf, size_t n) {
    uint8_t *p = guest_bytes(addr, n);
    if (p) memcpy(buf, p, n);
    return p != nullptr;
}

static bool host_write(void *, uint32_t addr, const void *buf, size_t n) {
    uint8_t *p = guest_bytes(addr, n);
    if (p) memcpy(p, buf, n);
    return p != nullptr;
}

// Serves the system call whose frame is f; true when the program goes on.
static bool serve_call(vm *v, machine *m, kvm_regs *r, frame f) {
    guest_regs g = {uint32_t(r->rax), uint32_t(r->rbx), uint32_t(r->rcx), uint32_t(r->rdx),
                    uint32_t(r->rsi), uint32_t(r->rdi), f.eflags(),       USER_DS};
    call_machine = m;
    call_result res = corvex_call(m->con, &g, {host_read, host_write, nullptr});
    if (res.action != call_action::resume) {
        act_on_call(m, res, f.eip() - 2);
        return false;
    }
    r->rax = g.eax;
    r->rbx = g.ebx;
    r->rcx = g.ecx;
    r->rdx = g.edx;
    r->rsi = g.esi;
    r->rdi = g.edi;
    // the return to ring 3 would take the I/O privilege, nested-task and virtual-8086 bits too
    f.at[2] = g.eflags & ~0x27000u;
    r->rip = IRET; // back to the program through its own frame
    r->rsp = KERNEL_STACK - 20;
    return ioctl(v->cpu, KVM_SET_REGS, r) == 0;
}

// Leaves the program's registers in s and returns end: those before the interrupt of frame f,
// or with no frame (f.at null) the processor's own, when the program itself was running.
static kvm_end end_state(vm *v, const kvm_regs &r, frame f, cpu_state *s, kvm_end end,
                         std::string *why) {
    kvm_sregs sr;
    if (ioctl(v->cpu, KVM_GET_SREGS, &sr) != 0) {
        *why = "the processor's segment registers could not be read";
        return kvm_end::failed;
    }
    bool framed = f.at != nullptr;
    *s = {uint32_t(r.rax),
          uint32_t(r.rbx),
          uint32_t(r.rcx),
          uint32_t(r.rdx),
          uint32_t(r.rsi),
          uint32_t(r.rdi),
          uint32_t(r.rbp),
          framed ? f.esp() : uint32_t(r.rsp),
          framed ? f.eip() : uint32_t(r.rip),
          framed ? f.eflags() : uint32_t(r.rflags),
          sr.ds.selector,
          sr.es.selector,
          sr.fs.selector,
          sr.gs.selector};
    return end;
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

// Runs until the program ends or leaves for the emulator. An exit the machine gives for the
// program's own instruction (an access it could not serve, say) hands that instruction over too.
static kvm_end run_loop(vm *v, machine *m, cpu_state *state, std::string *why) {
    for (;;) {
        int rc = ioctl(v->cpu, KVM_RUN, 0);
        if (rc != 0 && errno != EINTR) {
            *why = std::string("the virtual machine failed: ") + strerror(errno);
            return kvm_end::failed;
        }
        kvm_regs r;
        if (ioctl(v->cpu, KVM_GET_REGS, &r) != 0) {
            *why = "the processor's registers could not be read";
            return kvm_end::failed;
        }
        bool in_system = r.rip >= SYSTEM_BASE && r.rip < uint64_t(SYSTEM_BASE) + SYSTEM_SIZE;
        frame f = in_system ? frame_at(v, r.rsp) : frame{nullptr};
        if (in_system && !f.at) {
            *why = "the virtual machine lost its interrupt frame";
            return kvm_end::failed;
        }
        if (rc != 0 || v->run->exit_reason == KVM_EXIT_INTR) {
            if (!time_is_up) continue;
            return end_state(v, r, f, state, kvm_end::time_up, why);
        }
        bool at_stub = v->run->exit_reason == KVM_EXIT_HLT && r.rip > STUBS && r.rip <= STUBS + 256;
        if (!at_stub) {
            if (!in_system) return end_state(v, r, f, state, kvm_end::handed_over, why);
            *why = "the virtual machine stopped unexpectedly (exit " +
                   std::to_string(v->run->exit_reason) + ")";
            return kvm_end::failed;
        }
        uint32_t vector = uint32_t(r.rip) - 1 - STUBS;
        if (vector != SYSCALL_VECTOR) return end_state(v, r, f, state, kvm_end::handed_over, why);
        kvm_regs before = r;
        if (serve_call(v, m, &r, f)) continue;
        if (m->stopped) return end_state(v, before, f, state, kvm_end::stopped, why);
        *why = "the processor's registers could not be written";
        return kvm_end::failed;
    }
}

kvm_end kvm_execute(machine *m, uint32_t entry, uint32_t stack, uint64_t cpu_ns, cpu_state *state,
                    std::string *why) {
    vm v;
    used_ns = 0;
    if (!open_vm(&v, why)) {
        close_vm(&v);
        return kvm_end::unavailable;
    }
    void *sys =
        mmap(nullptr, SYSTEM_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (sys == MAP_FAILED) {
        close_vm(&v);
        *why = "no memory for the system area";
        return kvm_end::unavailable;
    }
    v.system = static_cast<uint8_t *>(sys);
    uint32_t pages = m->memory_size / PAGE;
    build_system(&v, pages);
    timer_t timer;
    bool ready = map_memory(&v, 0, 0, m->memory, m->memory_size) &&
                 map_memory(&v, 1, SYSTEM_BASE, v.system, SYSTEM_SIZE) &&
                 ioctl(v.fd, KVM_SET_TSS_ADDR, 0xFFFBD000ul) == 0 &&
                 enter_program(&v, entry, stack, pages);
    time_is_up = 0;
    running = v.run; // before the timer is armed, so that its signal always finds the run area
    if (!ready || !arm_time_limit(&timer, cpu_ns)) {
        running = nullptr;
        *why = "the virtual machine could not be set up";
        close_vm(&v);
        return kvm_end::unavailable;
    }
    uint64_t start = process_ns();
    kvm_end end = run_loop(&v, m, state, why);
    used_ns = process_ns() - start;
    running = nullptr;
    timer_delete(timer);
    close_vm(&v);
    return end;
}

uint64_t kvm_used_ns() {
    return used_ns;
}
