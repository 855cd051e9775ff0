// The source as the scans see it: the same text and diagnostics whether the file is mapped (a
// regular file) or read (a pipe), where the text ends on, just before or just after a page
// boundary and the scans read on past its end into the zero bytes after it.

#include "compile.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The program text: lines of assignments and a comment, sized so that the whole is size bytes
// with ending as its last bytes.
std::string sized_program(size_t size, const std::string &ending) {
    std::string text;
    while (text.size() + ending.size() + 64 < size) text += "A=B+1\n";
    text += "REM ";
    text.append(size - text.size() - ending.size() - 1, 'x');
    return text + "\n" + ending;
}

// The compiler's stdout and status, then its output, with the input path of the banner blanked.
std::string outcome(const run_result &r, const std::string &out, const std::string &in_path) {
    std::string text = out;
    size_t at = text.find("; Input file: " + in_path + "\n");
    if (at != std::string::npos) text.erase(at + 14, in_path.size());
    return r.out + "status " + std::to_string(r.status) + "\n" + text;
}

TEST(SourceLoad, MappedAsRead) {
    // each ending reads past the text: a name or number at the very end, a string, an inline
    // assembly block or a comment left open, a hex prefix without digits
    const char *const endings[] = {
        "B=2",  "B=C",  "HALT", "END", "C=\"open", "ASMBEGIN mov eax,1", "REM no line end",
        "D=0x", "E=12", "F"};
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::string dir = make_temp_dir();
    for (size_t size : {page - 1, page, page + 1, 2 * page, 3 * page - 2}) {
        for (const char *ending : endings) {
            write_file(dir + "/in.bas", sized_program(size, ending));
            run_result mapped = run_program({COMPILER, "in.bas", "out.asm"}, dir);
            std::string mapped_outcome = outcome(mapped, read_file(dir + "/out.asm"), "in.bas");
            unlink((dir + "/out.asm").c_str());
            run_result read =
                run_program({"sh", "-c", "cat in.bas | \"$0\" /dev/stdin out.asm", COMPILER}, dir);
            EXPECT_EQ(mapped_outcome, outcome(read, read_file(dir + "/out.asm"), "/dev/stdin"))
                << size << " bytes ending in " << ending;
            unlink((dir + "/out.asm").c_str());
        }
    }
}

// A regular file that reports no size, as those in /proc do, is read to its end: here the
// compiler's own name, whose "-" after the first word is no assignment. A source that cannot be
// read ends the compile at once with its reason (a read that fails is never tried again: the
// compile runs under a bound of time here), and leaves no output.
TEST(SourceLoad, FilesThatAreNotPlainText) {
    struct {
        const char *path;
        std::string out;
    } table[] = {
        {"/proc/self/comm", "Error (Line 0): '=' expected\n"},
        {"/proc/self/mem", "Error (Line 0): Unable to read input file\n"}, // fails at offset 0
        {"/", "Error (Line 0): Unable to open input file\n"},
    };
    for (const auto &t : table) {
        std::string dir = make_temp_dir();
        run_result r = run_program({"timeout", "20", COMPILER, t.path, "out.asm"}, dir);
        EXPECT_EQ(r.out, t.out) << t.path;
        EXPECT_EQ(r.status, 1) << t.path;
        EXPECT_EQ(folder_names(dir), std::vector<std::string>{}) << t.path;
    }
}

} // namespace
