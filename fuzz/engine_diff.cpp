// A differential campaign between the engines: random Corvex images whose every instruction has
// one outcome the processor defines (no flag read that an instruction leaves undefined, no
// division that overflows, memory accesses inside the program's memory unless the image ends on
// a fault on purpose) run on the native engine and on the emulator through corvex-run, whose
// statuses, outputs and messages must be the same byte for byte. A run that ends on its budget
// is the one difference allowed: the engines count it differently (processor time against
// instructions).
//
//   engine_diff RUNNER OUT_DIR [--seconds S] [--count N] [--jobs J] [--seed X]
//
// Each image ends by writing its registers and a stretch of its data, then exiting, or on one
// of the faults the engines must report alike. A difference is kept in OUT_DIR as
// diff-SEED-N.img with what each engine said beside it; the exit status is 1 when there is one.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<uint8_t> bytes;

constexpr uint32_t MEMORY = 0x10000;
constexpr uint32_t DATA = 0x8000, DATA_SIZE = 0x4000; // loads and stores land here
constexpr uint32_t STACK_TOP = 0xFFF0;
constexpr uint32_t DUMPED_DATA = 64; // bytes of the data written out at the end
constexpr int MAX_INSNS = 120;       // random instructions of one image, at most

// The general registers an image uses freely: all but esp.
constexpr int FREE_REGS[] = {0, 1, 2, 3, 5, 6, 7};

struct generator {
    std::mt19937_64 rng;
    bytes code;
};

uint32_t pick(generator *g, uint32_t n) {
    return static_cast<uint32_t>(g->rng() % n);
}

int free_reg(generator *g) {
    return FREE_REGS[pick(g, sizeof FREE_REGS / sizeof FREE_REGS[0])];
}

void put8(generator *g, uint32_t b) {
    g->code.push_back(static_cast<uint8_t>(b));
}

void put32(generator *g, uint32_t v) {
    for (int i = 0; i < 4; i++) put8(g, v >> (8 * i));
}

// A value with the edges more likely than chance gives them.
uint32_t value(generator *g) {
    static const uint32_t edges[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    return pick(g, 4) == 0 ? edges[pick(g, sizeof edges / sizeof edges[0])]
                           : static_cast<uint32_t>(g->rng());
}

uint32_t data_address(generator *g) {
    return DATA + pick(g, DATA_SIZE - 4);
}

// mov eax,63; mov ebx,1; int 0x40: cl on the debug board
void emit_put_cl(generator *g) {
    put8(g, 0xB8);
    put32(g, 63);
    put8(g, 0xBB);
    put32(g, 1);
    put8(g, 0xCD);
    put8(g, 0x40);
}

// cmp of two registers, which defines every flag a condition reads.
void emit_cmp(generator *g) {
    put8(g, 0x39);
    put8(g, 0xC0 | free_reg(g) << 3 | free_reg(g));
}

// One instruction (or a short group) whose outcome is defined whatever the registers hold.
void emit_plain(generator *g) {
    int r = free_reg(g), s = free_reg(g);
    switch (pick(g, 19)) {
    case 0: // mov r, imm32
        put8(g, 0xB8 + r);
        put32(g, value(g));
        break;
    case 1: { // add, or, and, sub, xor, cmp r, s
        static const uint8_t ops[] = {0x01, 0x09, 0x21, 0x29, 0x31, 0x39};
        put8(g, ops[pick(g, 6)]);
        put8(g, 0xC0 | s << 3 | r);
        break;
    }
    case 2: // the same with an immediate
        put8(g, 0x81);
        put8(g, 0xC0 | (std::vector<int>{0, 1, 4, 5, 6, 7}[pick(g, 6)]) << 3 | r);
        put32(g, value(g));
        break;
    case 3: // inc, dec
        put8(g, (pick(g, 2) ? 0x40 : 0x48) + r);
        break;
    case 4: // not, neg
        put8(g, 0xF7);
        put8(g, 0xC0 | (pick(g, 2) ? 2 : 3) << 3 | r);
        break;
    case 5: { // rol, ror, shl, shr, sar by 1..31
        static const int kinds[] = {0, 1, 4, 5, 7};
        put8(g, 0xC1);
        put8(g, 0xC0 | kinds[pick(g, 5)] << 3 | r);
        put8(g, 1 + pick(g, 31));
        break;
    }
    case 6: // imul r, s
        put8(g, 0x0F);
        put8(g, 0xAF);
        put8(g, 0xC0 | r << 3 | s);
        break;
    case 7: // mul s: edx:eax
        put8(g, 0xF7);
        put8(g, 0xC0 | 4 << 3 | s);
        break;
    case 8: { // xor edx,edx; mov ecx,nonzero; div ecx: a quotient that fits
        uint32_t d = value(g);
        put8(g, 0x31);
        put8(g, 0xD2);
        put8(g, 0xB9);
        put32(g, d ? d : 7);
        put8(g, 0xF7);
        put8(g, 0xF1);
        break;
    }
    case 9: // lea r, [s + index*scale + disp32], with an index other than esp
        put8(g, 0x8D);
        put8(g, 0x84 | r << 3);
        put8(g, pick(g, 4) << 6 | free_reg(g) << 3 | s);
        put32(g, value(g));
        break;
    case 10: // mov [data], r
        put8(g, 0x89);
        put8(g, 0x05 | r << 3);
        put32(g, data_address(g));
        break;
    case 11: // mov r, [data]; movzx, movsx r, byte [data]
        if (pick(g, 2)) {
            put8(g, 0x8B);
        } else {
            put8(g, 0x0F);
            put8(g, pick(g, 2) ? 0xB6 : 0xBE);
        }
        put8(g, 0x05 | r << 3);
        put32(g, data_address(g));
        break;
    case 12: // push r; pop s
        put8(g, 0x50 + r);
        put8(g, 0x58 + s);
        break;
    case 13: // bswap r; xchg r, s
        put8(g, 0x0F);
        put8(g, 0xC8 + r);
        put8(g, 0x87);
        put8(g, 0xC0 | s << 3 | r);
        break;
    case 14: // cmp, then cmovcc r, s or setcc on a low byte register
        emit_cmp(g);
        put8(g, 0x0F);
        if (pick(g, 2)) {
            put8(g, 0x40 + pick(g, 16));
            put8(g, 0xC0 | r << 3 | s);
        } else {
            put8(g, 0x90 + pick(g, 16));
            put8(g, 0xC0 | pick(g, 4));
        }
        break;
    case 15: { // fild two words of data, add or multiply them, fistp the result back
        uint32_t a = data_address(g), b = data_address(g), c = data_address(g);
        put8(g, 0xDB);
        put8(g, 0x05);
        put32(g, a);
        put8(g, 0xDB);
        put8(g, 0x05);
        put32(g, b);
        put8(g, 0xDE);
        put8(g, pick(g, 2) ? 0xC1 : 0xC9); // faddp, fmulp
        put8(g, 0xDB);
        put8(g, 0x1D);
        put32(g, c);
        break;
    }
    case 16: { // a locked add, or, and, sub, xor, xadd, inc or dec of data: the forms that take it
        static const bytes ops[] = {{0x01}, {0x09}, {0x21}, {0x29}, {0x31}, {0x0F, 0xC1}};
        put8(g, 0xF0);
        if (pick(g, 4) == 0) {
            put8(g, 0xFF);
            put8(g, 0x05 | pick(g, 2) << 3);
        } else {
            for (uint8_t b : ops[pick(g, 6)]) put8(g, b);
            put8(g, 0x05 | r << 3);
        }
        put32(g, data_address(g));
        break;
    }
    case 17: // a null selector (0 to 3) in fs or gs, which nothing after uses
        put8(g, 0xB8 + r);
        put32(g, pick(g, 4));
        put8(g, 0x8E);
        put8(g, 0xC0 | (pick(g, 2) ? 4 : 5) << 3 | r);
        break;
    case 18: // the program's own data selector by its number into ds or es
        put8(g, 0xB8 + r);
        put32(g, 0x23);
        put8(g, 0x8E);
        put8(g, 0xC0 | (pick(g, 2) ? 3 : 0) << 3 | r);
        break;
    }
}

// A forward conditional jump after a cmp over a few plain instructions.
void emit_branch(generator *g) {
    emit_cmp(g);
    size_t at = g->code.size();
    put8(g, 0x70 + pick(g, 16));
    put8(g, 0);
    for (int i = 0, n = 1 + pick(g, 4); i < n; i++) emit_plain(g);
    // at most four instructions of 20 bytes: always within a short jump's reach
    g->code[at + 1] = static_cast<uint8_t>(g->code.size() - at - 2);
}

// A system call in the middle: writes a register's low byte; eax and ebx are set again after.
void emit_call(generator *g) {
    put8(g, 0x89);
    put8(g, 0xC1 | free_reg(g) << 3); // mov ecx, r
    emit_put_cl(g);
    put8(g, 0xB8);
    put32(g, value(g));
    put8(g, 0xBB);
    put32(g, value(g));
}

// pushad, then every byte of the eight saved registers and DUMPED_DATA bytes of the data on the
// debug board, then the program's end.
void emit_dump_and_exit(generator *g) {
    put8(g, 0x60);
    for (uint32_t i = 0; i < 32; i++) {
        put8(g, 0x8A);
        put8(g, 0x4C);
        put8(g, 0x24);
        put8(g, i); // mov cl, [esp + i]
        emit_put_cl(g);
    }
    for (uint32_t i = 0; i < DUMPED_DATA; i++) {
        put8(g, 0x8A);
        put8(g, 0x0D);
        put32(g, DATA + i); // mov cl, [DATA + i]
        emit_put_cl(g);
    }
    put8(g, 0xB8);
    put32(g, 0xFFFFFFFF);
    put8(g, 0xCD);
    put8(g, 0x40);
}

// One of the faults every engine must report in the same words, at the same place.
void emit_fault(generator *g) {
    switch (pick(g, 14)) {
    case 0: // xor ecx,ecx; div ecx
        for (uint8_t b : {0x31, 0xC9, 0xF7, 0xF1}) put8(g, b);
        break;
    case 1: // ud2
        put8(g, 0x0F);
        put8(g, 0x0B);
        break;
    case 2: // int3
        put8(g, 0xCC);
        break;
    case 3: // int 0x41
        put8(g, 0xCD);
        put8(g, 0x41);
        break;
    case 4: // a read outside the memory
        put8(g, 0xA1);
        put32(g, MEMORY + pick(g, 0x100000));
        break;
    case 5: // a write outside the memory
        put8(g, 0xA3);
        put32(g, MEMORY + pick(g, 0x100000));
        break;
    case 6: // a jump outside the memory
        put8(g, 0xB8);
        put32(g, MEMORY + pick(g, 0x100000));
        put8(g, 0xFF);
        put8(g, 0xE0);
        break;
    case 7: // hlt, cli: privileged
        put8(g, pick(g, 2) ? 0xF4 : 0xFA);
        break;
    case 8: // in al, imm8; out imm8, al
        put8(g, pick(g, 2) ? 0xE4 : 0xE6);
        put8(g, pick(g, 256));
        break;
    case 9: // aam 0
        put8(g, 0xD4);
        put8(g, 0x00);
        break;
    case 10: { // a lock prefix before a form that takes none: a load, a compare, movzx, a
               // register destination, a nop
        static const bytes forms[] = {{0x8B, 0x05}, {0x39, 0x05}, {0x0F, 0xB6, 0x05}};
        put8(g, 0xF0);
        uint32_t k = pick(g, 5);
        if (k < 3) {
            for (uint8_t b : forms[k]) put8(g, b);
            put32(g, data_address(g));
        } else if (k == 3) {
            put8(g, 0x01);
            put8(g, 0xC0 | free_reg(g) << 3 | free_reg(g));
        } else {
            put8(g, 0x90);
        }
        break;
    }
    case 11: { // a null selector (0 to 3) in ds, es, fs or gs, then a read through it
        static const uint8_t sregs[] = {3, 0, 4, 5}, overrides[] = {0x3E, 0x26, 0x64, 0x65};
        uint32_t k = pick(g, 4);
        put8(g, 0xB8);
        put32(g, pick(g, 4));
        put8(g, 0x8E);
        put8(g, 0xC0 | sregs[k] << 3); // mov sreg, eax
        if (k != 0) put8(g, overrides[k]);
        put8(g, 0xA1);
        put32(g, data_address(g));
        break;
    }
    case 12: // the alignment-check flag set, then a dword read at an address it does not align
        for (uint8_t b : {0x9C, 0x81, 0x0C, 0x24, 0x00, 0x00, 0x04, 0x00, 0x9D}) put8(g, b);
        put8(g, 0xA1);
        put32(g, (data_address(g) & ~3u) + 1 + pick(g, 3));
        break;
    case 13: // nop, a call, nop in the last four bytes of memory, then off its end
        put8(g, 0xC7);
        put8(g, 0x05);
        put32(g, MEMORY - 4);
        put32(g, 0x9040CD90);
        for (uint8_t b : {0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xBA}) put8(g, b);
        put32(g, MEMORY - 4);
        put8(g, 0xFF); // jmp edx
        put8(g, 0xE2);
        break;
    }
}

// The image for one seed: registers set, random instructions, then the dump or a fault.
std::string make_image(uint64_t seed) {
    generator g;
    g.rng.seed(seed);
    for (int r : FREE_REGS) {
        put8(&g, 0xB8 + r);
        put32(&g, value(&g));
    }
    for (int i = 0, n = 1 + pick(&g, MAX_INSNS); i < n; i++) {
        uint32_t kind = pick(&g, 10);
        if (kind == 0)
            emit_branch(&g);
        else if (kind == 1)
            emit_call(&g);
        else
            emit_plain(&g);
    }
    if (pick(&g, 4) == 0)
        emit_fault(&g);
    else
        emit_dump_and_exit(&g);
    std::string img("CORVEX01", 8);
    uint32_t words[7] = {1, 0x24, static_cast<uint32_t>(36 + g.code.size()), MEMORY, STACK_TOP,
                         0, 0};
    img.append(reinterpret_cast<const char *>(words), sizeof words);
    img.append(g.code.begin(), g.code.end());
    return img;
}

struct outcome {
    int status = -1;
    std::string out, err;
};

std::string read_all(const std::string &path) {
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

bool write_all(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// Runs the image at path on engine, its output and messages through files in dir.
outcome run_on(const std::string &runner, const std::string &engine, const std::string &dir,
               const std::string &path) {
    outcome o;
    std::string out = dir + "/out", err = dir + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || fo < 0 || fe < 0 || dup2(in, 0) < 0 || dup2(fo, 1) < 0 || dup2(fe, 2) < 0)
            _exit(127);
        execl(runner.c_str(), runner.c_str(), "--engine", engine.c_str(), path.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return o;
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    o.out = read_all(out);
    o.err = read_all(err);
    return o;
}

constexpr int RUN_BUDGET = 68;

// One worker: images from seed on, one after another, until the deadline or count; the number
// of differences it kept.
int work(const std::string &runner, const std::string &out_dir, uint64_t seed, uint64_t count,
         std::chrono::steady_clock::time_point deadline, uint64_t *tried) {
    char dir[] = "/tmp/corvex-engine-diff-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string path = std::string(dir) + "/image.img";
    int found = 0;
    for (uint64_t i = 0; i < count && std::chrono::steady_clock::now() < deadline; i++) {
        std::string img = make_image(seed + i);
        write_all(path, img);
        outcome native = run_on(runner, "native", dir, path);
        if (native.err.find("the native engine cannot be used") != std::string::npos) {
            printf("engine_diff: the native engine cannot run here: %s", native.err.c_str());
            break; // a host without it has nothing to compare
        }
        outcome emulator = run_on(runner, "unicorn", dir, path);
        (*tried)++;
        if (native.status == RUN_BUDGET || emulator.status == RUN_BUDGET) continue;
        if (native.status == emulator.status && native.out == emulator.out &&
            native.err == emulator.err)
            continue;
        found++;
        std::string name = out_dir + "/diff-" + std::to_string(seed + i);
        write_all(name + ".img", img);
        write_all(name + ".txt", "native: status " + std::to_string(native.status) + "\n" +
                                     native.err + "emulator: status " +
                                     std::to_string(emulator.status) + "\n" + emulator.err);
        fprintf(stderr, "engine_diff: the engines differ on seed %llu (%s.img)\n",
                static_cast<unsigned long long>(seed + i), name.c_str());
    }
    for (const char *f : {"/out", "/err", "/image.img"}) unlink((std::string(dir) + f).c_str());
    rmdir(dir);
    return found;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: engine_diff RUNNER OUT_DIR [--seconds S] [--count N] "
                        "[--jobs J] [--seed X]\n");
        return 64;
    }
    std::string runner = argv[1], out_dir = argv[2];
    uint64_t seconds = 60, count = UINT64_MAX, seed = static_cast<uint64_t>(time(nullptr));
    int jobs = 1;
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string o = argv[i];
        uint64_t v = strtoull(argv[i + 1], nullptr, 10);
        if (o == "--seconds") seconds = v;
        if (o == "--count") count = v;
        if (o == "--jobs") jobs = v > 0 && v < 256 ? static_cast<int>(v) : 1;
        if (o == "--seed") seed = v;
    }
    mkdir(out_dir.c_str(), 0755);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint64_t per_job = count == UINT64_MAX ? UINT64_MAX : (count + jobs - 1) / jobs;
    std::vector<pid_t> workers;
    for (int j = 0; j < jobs; j++) {
        pid_t pid = fork();
        if (pid == 0) {
            uint64_t tried = 0;
            int found =
                work(runner, out_dir, seed + uint64_t(j) * (1ull << 40), per_job, deadline, &tried);
            printf("engine_diff: worker %d ran %llu images, %d differences\n", j,
                   static_cast<unsigned long long>(tried), found);
            fflush(stdout);
            _exit(found ? 1 : 0);
        }
        if (pid > 0) workers.push_back(pid);
    }
    int status = 0;
    for (pid_t pid : workers) {
        int st = 0;
        waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) status = 1;
    }
    return status;
}
