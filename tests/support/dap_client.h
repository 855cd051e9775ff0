// A client of corvex-run --dap for the tests: the adapter started over pipes, requests sent,
// and every response and event it says kept in order.
#pragma once

#include "run.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using json = nlohmann::json;

// One adapter process and what it has said.
struct client {
    pid_t pid = -1;
    int to = -1, from = -1;
    int seq = 0;
    std::string buf;
    std::vector<json> said;  // every message, in order
    std::vector<bool> taken; // said[i] was handed to the test by next or wait

    client() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) abort();
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0); // a signal the adapter sends its own group never reaches the test
            dup2(in[0], 0);
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2); // the runner's own reports: the session says what matters
            for (int fd = 3; fd < 64; fd++) close(fd);
            execl(CORVEX_RUN_PATH, CORVEX_RUN_PATH, "--dap", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to = in[1];
        from = out[0];
        signal(SIGPIPE, SIG_IGN);
    }
    ~client() {
        if (to >= 0) close(to);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(from);
    }

    void raw(const std::string &bytes) {
        ssize_t ignored = write(to, bytes.data(), bytes.size());
        (void)ignored;
    }
    int send(const std::string &command, json args = json::object()) {
        json m = {{"seq", ++seq}, {"type", "request"}, {"command", command}, {"arguments", args}};
        std::string body = m.dump();
        raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return seq;
    }
    // Reads the adapter's next message into said, not yet taken; false after the time is up.
    bool read_one(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t head = buf.find("\r\n\r\n");
            if (head != std::string::npos) {
                size_t n = std::stoul(buf.substr(15, head - 15));
                if (buf.size() >= head + 4 + n) {
                    said.push_back(json::parse(buf.substr(head + 4, n)));
                    taken.push_back(false);
                    buf.erase(0, head + 4 + n);
                    return true;
                }
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
            pollfd p = {from, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return false;
            char b[65536];
            ssize_t k = read(from, b, sizeof b);
            if (k <= 0) return false;
            buf.append(b, static_cast<size_t>(k));
        }
    }
    // The first message not yet taken that pred accepts, now taken; null when none comes
    // within ms of the last message. A message passed over stays for a later wait: an event
    // that arrives while the test waits for a response is not lost.
    template <class P> json wait(P pred, int ms = 20000) {
        for (size_t i = 0;; i++) {
            if (i == said.size() && !read_one(ms)) return nullptr;
            if (taken[i] || !pred(said[i])) continue;
            taken[i] = true;
            return said[i];
        }
    }
    // The first message not yet taken, or null after the time is up.
    json next(int ms) {
        return wait([](const json &) { return true; }, ms);
    }
    json response(int request) {
        return wait(
            [&](const json &m) { return m["type"] == "response" && m["request_seq"] == request; });
    }
    json request(const std::string &command, json args = json::object()) {
        return response(send(command, args));
    }
    json event(const std::string &name) {
        return wait([&](const json &m) { return m["type"] == "event" && m["event"] == name; });
    }
    // Every output event's text of a category, so far.
    std::string output(const std::string &category = "stdout") const {
        std::string all;
        for (const json &m : said)
            if (m["type"] == "event" && m["event"] == "output" && m["body"]["category"] == category)
                all += m["body"]["output"].get<std::string>();
        return all;
    }
    // initialize and launch; the launch's response.
    json launch(const std::string &program, json more = json::object()) {
        request("initialize", {{"adapterID", "corvexbasic"}});
        more["program"] = program;
        return request("launch", more);
    }
    json breakpoints(const std::string &program, json lines) {
        json list = json::array();
        for (const json &l : lines) list.push_back(l.is_object() ? l : json{{"line", l}});
        return request("setBreakpoints", {{"source", {{"path", program}}}, {"breakpoints", list}});
    }
    json stopped() { return event("stopped"); }
    // launch (with more arguments), one breakpoint and configurationDone; the first stopped
    // event.
    json run_to(const std::string &program, uint32_t line, json more = json::object()) {
        launch(program, more);
        breakpoints(program, {line});
        request("configurationDone");
        return stopped();
    }
    // The line of the innermost frame, and the names of all frames.
    uint32_t line() {
        return request("stackTrace", {{"threadId", 1}})["body"]["stackFrames"][0]["line"];
    }
    std::vector<std::string> frame_names() {
        std::vector<std::string> names;
        json trace = request("stackTrace", {{"threadId", 1}});
        for (const json &f : trace["body"]["stackFrames"]) names.push_back(f["name"]);
        return names;
    }
    std::string value(const std::string &expr) {
        json r = request("evaluate", {{"expression", expr}, {"frameId", 0}});
        return r["success"] ? r["body"]["result"].get<std::string>()
                            : "error: " + r["message"].get<std::string>();
    }
    // The adapter's child processes (the program's run, which its run thread starts), waited
    // for up to 5 s.
    std::vector<pid_t> children() const {
        std::vector<pid_t> pids;
        std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        for (int i = 0; i < 500 && pids.empty(); i++, usleep(10000))
            for (const std::string &task : folder_names(tasks)) {
                std::string text = read_file(tasks + "/" + task + "/children");
                for (size_t at = 0; at < text.size();) {
                    size_t end = text.find(' ', at);
                    if (end == std::string::npos) end = text.size();
                    if (end > at) pids.push_back(std::stoi(text.substr(at, end - at)));
                    at = end + 1;
                }
            }
        return pids;
    }
    // Whether the adapter has ended within ms.
    bool ends_within(int ms) {
        for (int i = 0; i < ms / 10; i++) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            usleep(10000);
        }
        return false;
    }
};
