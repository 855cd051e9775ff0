// corvex-lsp: the language server, on standard input and output. It ends with status 0 after
// shutdown and exit, and 1 at an exit without shutdown or at the end of its input.

#include "server.h"
#include "transport.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

// The server's own path, for the library beside it.
static std::string self_path(const char *argv0) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return argv0 ? argv0 : "corvex-lsp";
    return std::string(buf, static_cast<size_t>(n));
}

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "--version") {
        puts("corvex-lsp (CorvexBASIC) " CORVEX_VERSION);
        return 0;
    }
    signal(SIGPIPE, SIG_IGN); // a client gone away: the next read ends the loop
    server.self = self_path(argv[0]);
    server.write = write_message;
    std::string body;
    int status = 1;
    for (;;) {
        read_status r = read_message(stdin, &body);
        if (r == read_status::end) return server.shutting_down ? 0 : 1;
        if (r != read_status::message)
            answer_unreadable(r == read_status::too_large);
        else if (!handle_message(body, &status))
            return status;
    }
}
