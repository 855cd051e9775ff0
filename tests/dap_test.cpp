// The debugger's session (corvex-run --dap), driven as an editor drives it: requests in,
// responses and events out, over pipes. The suite runs again on each engine, so every stop,
// step and value here is checked on the emulator, the hardware engine and the native one.

#include "dap_client.h"
#include "run.h"

#include <gtest/gtest.h>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;

// Whether process p has ended (or is only a zombie left to its new parent) within ms.
bool gone_within(pid_t p, int ms) {
    for (int i = 0; i < ms / 10; i++) {
        std::string stat = read_file("/proc/" + std::to_string(p) + "/stat");
        size_t paren = stat.rfind(')');
        if (stat.empty() || (paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0))
            return true;
        usleep(10000);
    }
    return false;
}

// A request's response, less the session's own number of the message.
json answer(client &c, const std::string &command, const json &args) {
    json r = c.request(command, args);
    r.erase("seq");
    return r;
}

// The whole response, but its number, that refuses the request numbered request_seq.
json refusal(int request_seq, const std::string &command, const std::string &why) {
    return {{"type", "response"},
            {"request_seq", request_seq},
            {"success", false},
            {"command", command},
            {"message", why},
            {"body", {{"error", {{"id", 1}, {"format", why}, {"showUser", true}}}}}};
}

// A program of the tests, written into a fresh folder; its path.
std::string program(const std::string &text, const std::string &name = "p.bas") {
    std::string dir = make_temp_dir();
    write_file(dir + "/" + name, text);
    return dir + "/" + name;
}

// Lines: 1 INCLUDE, 2 REM, 3 (blank), 4 S=0, 5 FOR, 6 S=S+I, 7 NEXT, 8 X=SQ(S), 9 GOSUB,
// 10 PRINTNUM, 11 END, 12 FUNCTION, 13..15 its body, 16 LABEL, 17 PRINTNUM, 18 RETURN.
const std::string SAMPLE = "INCLUDE RUNTIME.INC\n"
                           "REM a loop, a FUNCTION and a GOSUB\n"
                           "\n"
                           "S=0\n"
                           "FOR I = 1 TO 5\n"
                           "  S=S+I\n"
                           "NEXT\n"
                           "X=SQ(S)\n"
                           "GOSUB SHOW\n"
                           "PRINTNUM(X+1)\n"
                           "END\n"
                           "FUNCTION SQ(1)\n"
                           "  R=$1*$1\n"
                           "  $0=R\n"
                           "END\n"
                           "LABEL SHOW\n"
                           "PRINTNUM(X)\n"
                           "RETURN\n";

// Each line asked for lands on the next line with code, or stays unverified past the last.
TEST(Debugger, BreakpointsMoveToCode) {
    client c;
    std::string p = program(SAMPLE);
    ASSERT_TRUE(c.launch(p)["success"]);
    json initialized = c.next(5000); // the client's cue to send its breakpoints
    initialized.erase("seq");
    EXPECT_EQ(initialized, json({{"type", "event"}, {"event", "initialized"}}));
    json r = c.breakpoints(p, {1, 2, 3, 6, 7, 12, 40});
    struct {
        bool verified;
        uint32_t line;
    } expected[] = {{true, 4}, {true, 4}, {true, 4}, {true, 6}, {true, 7}, {true, 12}, {false, 0}};
    json got = r["body"]["breakpoints"];
    ASSERT_EQ(got.size(), 7u);
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i]["verified"], expected[i].verified) << i;
        if (expected[i].verified) { EXPECT_EQ(got[i]["line"], expected[i].line) << i; }
    }
    EXPECT_EQ(got[6]["message"], "no code at or after this line");
    // two asked lines that land on one line are one breakpoint
    EXPECT_EQ(got[0]["id"], got[2]["id"]);

    // an indented remark holds no code either
    std::string q = program("A=1\n  REM set B\nB=2\n");
    client d;
    d.launch(q);
    EXPECT_EQ(d.breakpoints(q, {2})["body"]["breakpoints"][0]["line"], 3);
}

// The run: a breakpoint in the loop stops on each pass, with the loop's values, until it is
// cleared; the program's output arrives as output events, and its end as exited, then
// terminated.
TEST(Debugger, BreakpointStopsEachPassAndTheRunEnds) {
    client c;
    std::string p = program(SAMPLE);
    c.launch(p);
    c.breakpoints(p, {6});
    c.request("configurationDone");
    for (int pass = 1; pass <= 3; pass++) {
        json s = c.stopped();
        ASSERT_EQ(s["body"]["reason"], "breakpoint");
        EXPECT_EQ(c.line(), 6u);
        EXPECT_EQ(c.value("I"), std::to_string(pass));
        EXPECT_EQ(c.value("S"), std::to_string(pass * (pass - 1) / 2));
        // cleared while the program stands at its third pass, so it runs to its end from there
        if (pass == 3) c.breakpoints(p, json::array());
        EXPECT_EQ(c.request("continue", {{"threadId", 1}})["success"], true);
    }
    // the last event first: the exited before it is kept for the test all the same
    EXPECT_FALSE(c.event("terminated").is_null());
    EXPECT_EQ(c.event("exited")["body"]["exitCode"], 0);
    std::vector<std::string> events;
    for (const json &m : c.said)
        if (m["type"] == "event" && m["event"] != "output") events.push_back(m["event"]);
    EXPECT_EQ(events, (std::vector<std::string>{"initialized", "stopped", "stopped", "stopped",
                                                "exited", "terminated"}));
    EXPECT_EQ(c.output(), "225226");
}

// Conditions in the dialect's words, hit counts and log messages.
TEST(Debugger, ConditionsHitCountsAndLogMessages) {
    struct {
        json bp;
        std::string i_at_stop; // I where it stops; empty: it never stops
        std::string logged;
    } table[] = {
        {{{"line", 6}, {"condition", "I EQ 3"}}, "3", ""},
        {{{"line", 6}, {"condition", "S BG 5"}}, "4", ""},
        {{{"line", 6}, {"condition", "I*2 BE 9"}}, "5", ""},
        {{{"line", 6}, {"hitCondition", "4"}}, "4", ""},
        {{{"line", 6}, {"hitCondition", "%2"}}, "2", ""},
        {{{"line", 6}, {"condition", "I NE I"}}, "", ""},
        {{{"line", 6}, {"logMessage", "I={I} S={S}"}},
         "",
         "I=1 S=0\nI=2 S=1\nI=3 S=3\nI=4 S=6\nI=5 S=10\n"},
    };
    for (const auto &t : table) {
        client c;
        std::string p = program(SAMPLE);
        c.launch(p);
        c.breakpoints(p, {t.bp});
        c.request("configurationDone");
        json m = c.wait([](const json &m) { // a response, still not taken, has no event
            std::string e = m.value("event", "");
            return e == "stopped" || e == "terminated";
        });
        ASSERT_FALSE(m.is_null()) << t.bp;
        if (t.i_at_stop.empty()) {
            EXPECT_EQ(m["event"], "terminated") << t.bp;
        } else {
            ASSERT_EQ(m["event"], "stopped") << t.bp;
            EXPECT_EQ(c.value("I"), t.i_at_stop) << t.bp;
        }
        EXPECT_EQ(c.output("console"), t.logged) << t.bp;
    }
}

// next goes over the FUNCTION call and the GOSUB, stepIn goes into them, stepOut comes back to
// the line of the call; the stack names each frame.
TEST(Debugger, StepsOverIntoAndOut) {
    client c;
    std::string p = program(SAMPLE);
    c.run_to(p, 8);
    EXPECT_EQ(c.line(), 8u);
    c.request("next", {{"threadId", 1}});
    c.stopped();
    EXPECT_EQ(c.line(), 9u); // over SQ
    c.request("next", {{"threadId", 1}});
    c.stopped();
    EXPECT_EQ(c.line(), 10u); // over the GOSUB, whose PRINTNUM has run
    EXPECT_EQ(c.output(), "225");
    c.request("terminate");
    c.event("terminated");

    client d;
    d.run_to(p, 8);
    d.request("stepIn", {{"threadId", 1}});
    d.stopped();
    EXPECT_EQ(d.line(), 13u);
    EXPECT_EQ(d.frame_names(), (std::vector<std::string>{"SQ", "main program"}));
    EXPECT_EQ(d.value("$1"), "15");
    d.request("stepOut", {{"threadId", 1}});
    d.stopped();
    EXPECT_EQ(d.line(), 9u); // the call's line has done its store: the next line
    EXPECT_EQ(d.value("X"), "225");
    d.request("stepIn", {{"threadId", 1}});
    d.stopped();
    EXPECT_EQ(d.line(), 17u);
    EXPECT_EQ(d.frame_names(), (std::vector<std::string>{"GOSUB SHOW", "main program"}));
    d.request("stepOut", {{"threadId", 1}});
    d.stopped();
    EXPECT_EQ(d.line(), 10u);

    client e; // a breakpoint inside the FUNCTION a next steps over stops there all the same
    e.launch(p);
    e.breakpoints(p, {8, 14});
    e.request("configurationDone");
    e.stopped();
    e.request("next", {{"threadId", 1}});
    EXPECT_EQ(e.stopped()["body"]["reason"], "breakpoint");
    EXPECT_EQ(e.line(), 14u);
    e.request("next", {{"threadId", 1}});
    e.stopped();
    EXPECT_EQ(e.line(), 15u); // the next line of the same frame: its END
    e.request("stepOut", {{"threadId", 1}});
    e.stopped();
    EXPECT_EQ(e.line(), 9u);
}

// The program's entry, its input from a file, and the scopes: variables, an array by index,
// a FUNCTION's arguments and the registers, in decimal or hexadecimal; setVariable changes
// what the program goes on with.
TEST(Debugger, EntryInputScopesAndSetVariable) {
    client c;
    std::string p = program("INCLUDE RUNTIME.INC\nINCLUDE INPUT.INC\nDIM A(3)\nN=READNUM()\n"
                            "A[1]=N+1\nA[2]=PLUS(N,2)\nPRINTNUM(A[2])\nEND\n"
                            "FUNCTION PLUS(2)\n  $0=$1+$2\nEND\n");
    std::string in = p + ".in";
    write_file(in, "41\n");
    c.launch(p, {{"stopOnEntry", true}, {"stdin", in}});
    c.breakpoints(p, {10});
    c.request("configurationDone");
    EXPECT_EQ(c.stopped()["body"]["reason"], "entry");
    EXPECT_EQ(c.line(), 4u);
    c.request("continue", {{"threadId", 1}});
    EXPECT_EQ(c.stopped()["body"]["reason"], "breakpoint");
    json scopes = c.request("scopes", {{"frameId", 0}})["body"]["scopes"];
    ASSERT_EQ(scopes.size(), 3u);
    for (int frame : {-1, 2}) // the frames are PLUS's and the main program's
        EXPECT_EQ(c.request("scopes", {{"frameId", frame}})["message"], "no such frame") << frame;
    EXPECT_EQ(scopes[1]["name"], "Arguments of PLUS");
    json args = c.request("variables", {{"variablesReference", scopes[1]["variablesReference"]}});
    EXPECT_EQ(args["body"]["variables"].dump(),
              R"([{"name":"$1","value":"41","variablesReference":0},)"
              R"({"name":"$2","value":"2","variablesReference":0}])");
    json vars = c.request("variables", {{"variablesReference", 1}})["body"]["variables"];
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_EQ(vars[0]["name"], "N");
    EXPECT_EQ(vars[1]["name"], "A");
    EXPECT_EQ(vars[1]["indexedVariables"], 3);
    json elems = c.request("variables", {{"variablesReference", vars[1]["variablesReference"]},
                                         {"start", 1},
                                         {"count", 2},
                                         {"format", {{"hex", true}}}});
    EXPECT_EQ(elems["body"]["variables"].dump(),
              R"([{"name":"[1]","value":"0x0000002A","variablesReference":0},)"
              R"({"name":"[2]","value":"0x00000000","variablesReference":0}])");
    json regs = c.request("variables", {{"variablesReference", scopes[2]["variablesReference"]}});
    EXPECT_EQ(regs["body"]["variables"].size(), 9u);
    // a register set to its own value leaves every shown register as it was; the stack pointer,
    // the instruction pointer and a name that is no register cannot be set
    json shown = regs["body"]["variables"];
    ASSERT_EQ(shown[3]["name"], "ebx");
    json same = c.request("setVariable", {{"variablesReference", scopes[2]["variablesReference"]},
                                          {"name", "ebx"},
                                          {"value", shown[3]["value"]}});
    EXPECT_EQ(same["body"]["value"], shown[3]["value"]);
    json again = c.request("variables", {{"variablesReference", scopes[2]["variablesReference"]}});
    EXPECT_EQ(again["body"]["variables"], shown);
    for (const char *reg : {"esp", "eip", "rax"}) {
        json r = c.request("setVariable", {{"variablesReference", scopes[2]["variablesReference"]},
                                           {"name", reg},
                                           {"value", "1"}});
        EXPECT_EQ(r["message"], "only eax, ebx, ecx, edx, esi, edi and ebp can be set") << reg;
    }
    EXPECT_EQ(c.value("A[1]+A[0]"), "42");
    EXPECT_EQ(c.value("A[3]"), "error: index 3 outside A(0..2)");
    EXPECT_EQ(c.value("Q"), "error: no variable Q");
    EXPECT_EQ(c.value("N/0"), "error: division by zero");
    EXPECT_EQ(c.value("N*0+N/2"), "20");
    EXPECT_EQ(c.value("A[ 1 ] - N"), "1");
    EXPECT_EQ(c.value("N-42"), "4294967295"); // 32-bit unsigned, as the program computes
    json hex =
        c.request("evaluate", {{"expression", "N"}, {"frameId", 0}, {"format", {{"hex", true}}}});
    EXPECT_EQ(hex["body"]["result"], "0x00000029");
    EXPECT_EQ(c.value("N"), "41"); // the next evaluation without a format is decimal again
    EXPECT_EQ(c.value("(N+1)*2"), "84");
    for (const char *unclosed : {"(N+1", "(N+1]"})
        EXPECT_EQ(c.value(unclosed), "error: ')' expected") << unclosed;
    for (const char *parameter : {"$", "$2x"})
        EXPECT_EQ(c.value(parameter), "error: a parameter is $ and its number") << parameter;
    EXPECT_EQ(c.value("I EQUAL 3"), "error: no variable I");
    // a comparison is named by its word's first two letters; any other word is refused
    const std::pair<const char *, const char *> comparisons[] = {
        {"N EQUAL 41", "1"},
        {"N LW 41", "0"},
        {"N BE 41", "1"},
        {"N ABOUT 41", "error: unknown comparison ABOUT (EQ, NE, BG, LW, BE, LE)"},
    };
    for (const auto &[text, shown] : comparisons) EXPECT_EQ(c.value(text), shown) << text;
    json set = c.request("setVariable", {{"variablesReference", scopes[1]["variablesReference"]},
                                         {"name", "$2"},
                                         {"value", "N*10"}});
    EXPECT_EQ(set["body"]["value"], "410");
    json blanks = c.request("setVariable", {{"variablesReference", scopes[1]["variablesReference"]},
                                            {"name", " $1 "},
                                            {"value", "$1"}});
    EXPECT_EQ(blanks["body"]["value"], "41");
    c.request("continue", {{"threadId", 1}});
    c.event("terminated");
    EXPECT_EQ(c.output(), "451");

    // a FUNCTION whose frame pointer the program moved to the last bytes of its memory (1 MiB):
    // its argument there is neither read nor written, not even in part
    client edge;
    std::string q = program("X=F(1)\nEND\nFUNCTION F(1)\nASMBEGIN\nmov ebp,0xFFFFA\nASMEND\n"
                            "$0=7\nEND\n");
    ASSERT_EQ(edge.run_to(q, 7)["body"]["reason"], "breakpoint");
    EXPECT_EQ(edge.value("$1"), "error: the program's memory cannot be read now");
    json args_ref =
        edge.request("scopes", {{"frameId", 0}})["body"]["scopes"][1]["variablesReference"];
    json outside = edge.request("setVariable",
                                {{"variablesReference", args_ref}, {"name", "$1"}, {"value", "5"}});
    EXPECT_EQ(outside["message"], "the program's memory cannot be written now");

    // one word lower, the argument is the memory's last four bytes: read and written whole
    client last;
    std::string l = program("X=F(1)\nEND\nFUNCTION F(1)\nASMBEGIN\nmov ebp,0xFFFF8\nASMEND\n"
                            "$0=7\nEND\n");
    ASSERT_EQ(last.run_to(l, 7)["body"]["reason"], "breakpoint");
    json set_last =
        last.request("setVariable", {{"variablesReference", 1000}, {"name", "$1"}, {"value", "5"}});
    EXPECT_EQ(set_last["body"], json({{"value", "5"}}));
    EXPECT_EQ(last.value("$1"), "5");
}

// setVariable on a reference the stopped program's scopes never handed out (none, the registers'
// neighbours, a frame without arguments or past the last, an array the program lacks) is
// refused whole and sets nothing, not a variable of another scope.
TEST(Debugger, SetVariableRefusesAReferenceNeverHandedOut) {
    client c;
    std::string p = program("INCLUDE RUNTIME.INC\nX=5\nY=F(2)\nPRINTNUM(X)\nEND\n"
                            "FUNCTION F(1)\n  $0=$1+1\nEND\n");
    ASSERT_EQ(c.run_to(p, 7)["body"]["reason"], "breakpoint");
    json scopes = c.request("scopes", {{"frameId", 0}})["body"]["scopes"];
    ASSERT_EQ(scopes[1]["variablesReference"], 1000); // F's arguments; frame 1 is the main program
    const std::string refused = "no such variables reference";
    struct made_up {
        int ref;
        const char *name;
    };
    for (made_up m :
         {made_up{0, "X"}, made_up{-1, "X"}, made_up{3, "X"}, made_up{999, "X"},
          made_up{1001, "$1"}, made_up{1001, "X"}, made_up{1002, "$1"}, made_up{100000, "X"}}) {
        json r = answer(c, "setVariable",
                        {{"variablesReference", m.ref}, {"name", m.name}, {"value", "9"}});
        EXPECT_EQ(r, refusal(c.seq, "setVariable", refused)) << m.ref << " " << m.name;
    }
    json nameless =
        answer(c, "setVariable", {{"variablesReference", 1}, {"name", ""}, {"value", "9"}});
    EXPECT_EQ(nameless, refusal(c.seq, "setVariable", "a name expected"));
    json info = answer(c, "exceptionInfo", {{"threadId", 1}}); // a breakpoint's stop is no fault
    EXPECT_EQ(info, refusal(c.seq, "exceptionInfo", "the program is not stopped at a fault"));
    EXPECT_EQ(c.value("X"), "5");
    EXPECT_EQ(c.value("$1"), "2");
    c.request("continue", {{"threadId", 1}});
    c.event("terminated");
    EXPECT_EQ(c.output(), "5");
}

// The same session whichever syntax the program is built in: its variables and arrays are
// found, a breakpoint stops, an array's name alone, in any letter case, is the array, and its
// elements are set through its reference.
TEST(Debugger, EitherSyntaxAndAnArrayByName) {
    std::string p = program("INCLUDE RUNTIME.INC\nDIM V(4)\nN=3\nV[2]=N*2\nPRINTNUM(V[2])\nEND\n");
    for (json options : {json::array(), json::array({"-fnasm-syntax"})}) {
        SCOPED_TRACE(options.dump());
        client c;
        ASSERT_EQ(c.run_to(p, 5, {{"compilerOptions", options}})["body"]["reason"], "breakpoint");
        EXPECT_EQ(c.line(), 5u);
        json array = {{"indexedVariables", 4}, {"variablesReference", 100000}};
        json vars = c.request("variables", {{"variablesReference", 1}})["body"]["variables"];
        json listed = array;
        listed.update({{"name", "V"}, {"value", "array(4)"}});
        EXPECT_EQ(vars, json::array(
                            {{{"name", "N"}, {"value", "3"}, {"variablesReference", 0}}, listed}));
        json evaluated = array;
        evaluated["result"] = "array(4)";
        for (const char *name : {"V", "v"})
            EXPECT_EQ(c.request("evaluate", {{"expression", name}, {"frameId", 0}})["body"],
                      evaluated)
                << name;
        EXPECT_EQ(c.request("evaluate", {{"expression", "V[2]"}, {"frameId", 0}})["body"],
                  json({{"result", "6"}, {"variablesReference", 0}}));
        // an element set through the array's reference is what the program goes on with
        json set = c.request("setVariable",
                             {{"variablesReference", 100000}, {"name", "[2]"}, {"value", "N+4"}});
        EXPECT_EQ(set["body"], json({{"value", "7"}}));
        c.request("continue", {{"threadId", 1}});
        c.event("terminated");
        EXPECT_EQ(c.output(), "7");
    }
}

// A fault stops as an exception at its line, with the message a plain run of the same image
// shows.
TEST(Debugger, FaultStopsWithTheRunnersMessage) {
    std::string p = program("INCLUDE RUNTIME.INC\nD=0\nPRINTNUM(7)\nX=5/D\nPRINTNUM(X)\n");
    run_result plain = run_program({RUNNER, p, "-fbounds-check", "-fdebug-stops"});
    ASSERT_NE(plain.err, "");
    client c;
    c.launch(p);
    c.request("configurationDone");
    json s = c.stopped();
    EXPECT_EQ(s["body"]["reason"], "exception");
    EXPECT_EQ(s["body"]["text"], plain.err);
    EXPECT_EQ(c.line(), 4u);
    EXPECT_EQ(c.request("exceptionInfo", {{"threadId", 1}})["body"]["description"], plain.err);
    EXPECT_EQ(c.output(), "7");
    c.request("continue", {{"threadId", 1}});
    EXPECT_EQ(c.event("exited")["body"]["exitCode"], plain.status);

    // an index outside its DIM is checked, as on every run from source
    std::string q = program("DIM A(2)\nI=2\nA[I]=1\n");
    client b;
    b.launch(q);
    b.request("configurationDone");
    json bs = b.stopped();
    EXPECT_EQ(bs["body"]["reason"], "exception");
    EXPECT_EQ(bs["body"]["text"], run_program({RUNNER, q, "-fbounds-check", "-fdebug-stops"}).err);
    EXPECT_NE(bs["body"]["text"].get<std::string>().find("index 2 outside A(0..1)"),
              std::string::npos);
    EXPECT_EQ(b.line(), 3u);

    client quiet; // without the fault filter the run just ends, with the message as output
    quiet.launch(p);
    quiet.request("setExceptionBreakpoints", {{"filters", json::array()}});
    quiet.request("configurationDone");
    EXPECT_EQ(quiet.event("exited")["body"]["exitCode"], plain.status);
    EXPECT_EQ(quiet.output("stderr"), plain.err);
}

// A pause stops an endless loop; terminate and restart end it, a FUNCTION breakpoint stops at
// the first line of its body.
TEST(Debugger, PauseRestartTerminateAndFunctionBreakpoints) {
    client c;
    std::string p = program("N=0\nLABEL TOP\nN=N+1\nGOTO TOP\nFUNCTION F(0)\n  $0=1\nEND\n");
    c.launch(p);
    json fb = c.request("setFunctionBreakpoints",
                        {{"breakpoints", {{{"name", "f"}}, {{"name", "NONE"}}}}});
    EXPECT_EQ(fb["body"]["breakpoints"][0]["line"], 6);
    EXPECT_EQ(fb["body"]["breakpoints"][1]["verified"], false);
    // a log point shows the loop has started; cleared, the loop runs at full speed again
    c.breakpoints(p, {{{"line", 3}, {"logMessage", "N={N}"}}});
    c.request("configurationDone");
    ASSERT_FALSE(c.wait([](const json &m) {
                      return m.value("event", "") == "output" && m["body"]["category"] == "console";
                  }).is_null());
    c.breakpoints(p, json::array());
    c.request("pause", {{"threadId", 1}});
    EXPECT_EQ(c.stopped()["body"]["reason"], "pause");
    uint32_t line = c.line();
    EXPECT_TRUE(line == 3 || line == 4) << line;
    EXPECT_NE(c.value("N"), "0");
    EXPECT_TRUE(c.request("restart")["success"]);
    c.request("pause", {{"threadId", 1}});
    EXPECT_EQ(c.stopped()["body"]["reason"], "pause"); // the new run's, not the old one's stop
    c.request("terminate");
    EXPECT_FALSE(c.event("terminated").is_null());
    EXPECT_EQ(c.request("disconnect")["success"], true);
    EXPECT_TRUE(c.ends_within(5000));
    // a program the session ended has no exit status of its own, and the restart's end is not
    // the session's: terminated comes once, from terminate
    int terminated = 0;
    for (const json &m : c.said) {
        EXPECT_NE(m.value("event", ""), "exited");
        terminated += m.value("event", "") == "terminated";
    }
    EXPECT_EQ(terminated, 1);

    // a restart into a program that no longer builds ends the session, with the reason
    client broken;
    broken.launch(p, {{"stopOnEntry", true}});
    broken.request("configurationDone");
    broken.stopped();
    std::string bad = program("A=(1\n");
    json r = broken.request("restart", {{"arguments", {{"program", bad}}}});
    EXPECT_EQ(r["message"],
              "the program does not build:\n" + run_program({RUNNER, "--check", bad}).err);
    EXPECT_FALSE(broken.event("terminated").is_null());

    // a terminate that comes while the run is still starting, before it has a child, ends the
    // run and leaves the session answering
    client early;
    early.launch(p);
    early.send("configurationDone");
    int t = early.send("terminate");
    EXPECT_EQ(early.response(t)["success"], true);
    EXPECT_FALSE(early.event("terminated").is_null());
    EXPECT_EQ(early.request("threads")["success"], true);
    early.request("disconnect");
    EXPECT_TRUE(early.ends_within(5000));
}

// A pause while a step over a call is under way stops the program where it is, deep inside the
// call that never returns.
TEST(Debugger, PauseDuringAStepOver) {
    client c;
    std::string p = program("X=F(1)\nEND\nFUNCTION F(1)\nLABEL L\nGOTO L\nEND\n");
    ASSERT_EQ(c.run_to(p, 1)["body"]["reason"], "breakpoint");
    c.request("next", {{"threadId", 1}});
    usleep(100000);
    c.request("pause", {{"threadId", 1}});
    EXPECT_EQ(c.stopped()["body"]["reason"], "pause");
    uint32_t line = c.line();
    EXPECT_TRUE(line == 4 || line == 5) << line;
    EXPECT_EQ(c.frame_names(), (std::vector<std::string>{"F", "main program"}));
}

// An image runs without line stops: a pause is refused with the reason, as one before any run.
TEST(Debugger, PauseRefusedWithoutLineStops) {
    client c;
    std::string p = program("LABEL L\nGOTO L\n"), image = p + ".bin";
    ASSERT_EQ(run_program({RUNNER, "-o", image, p}).status, 0);
    c.request("initialize");
    json early = answer(c, "pause", {{"threadId", 1}});
    EXPECT_EQ(early, refusal(c.seq, "pause", "no program is running"));
    EXPECT_EQ(c.request("launch", {{"program", image}})["success"], true);
    c.request("configurationDone");
    json paused = answer(c, "pause", {{"threadId", 1}});
    EXPECT_EQ(paused, refusal(c.seq, "pause",
                              "the program has no line stops to pause at (an image runs without)"));
    c.request("terminate");
    EXPECT_FALSE(c.event("terminated").is_null());
}

// The elements of an array of 100000, all in one response of megabytes, the last one too.
TEST(Debugger, EveryElementOfALargeArray) {
    client c;
    std::string p = program("DIM A(100000)\nA[99999]=7\nA[0]=1\n");
    ASSERT_EQ(c.run_to(p, 3)["body"]["reason"], "breakpoint");
    json all = c.request("variables", {{"variablesReference", 100000}})["body"]["variables"];
    ASSERT_EQ(all.size(), 100000u);
    EXPECT_EQ(all[0], json({{"name", "[0]"}, {"value", "0"}, {"variablesReference", 0}}));
    EXPECT_EQ(all[99999], json({{"name", "[99999]"}, {"value", "7"}, {"variablesReference", 0}}));
}

// The arguments of a FUNCTION that called the one stopped in are its own frame's.
TEST(Debugger, ArgumentsOfAnOuterFrame) {
    client c;
    std::string p = program("X=F(3)\nEND\nFUNCTION F(1)\n  $0=G($1+1)\nEND\nFUNCTION G(1)\n"
                            "  $0=$1*2\nEND\n");
    ASSERT_EQ(c.run_to(p, 7)["body"]["reason"], "breakpoint");
    EXPECT_EQ(c.frame_names(), (std::vector<std::string>{"G", "F", "main program"}));
    json scopes = c.request("scopes", {{"frameId", 1}})["body"]["scopes"];
    ASSERT_EQ(scopes.size(), 2u); // the registers are frame 0's only
    EXPECT_EQ(scopes[1], json({{"name", "Arguments of F"},
                               {"presentationHint", "arguments"},
                               {"variablesReference", 1001},
                               {"expensive", false}}));
    json args = c.request("variables", {{"variablesReference", 1001}})["body"]["variables"];
    EXPECT_EQ(args, json::array({{{"name", "$1"}, {"value", "3"}, {"variablesReference", 0}}}));
}

// A client that says its configuration is done before it launches has the program run at the
// launch: every message after it, in order.
TEST(Debugger, ConfigurationDoneBeforeLaunch) {
    client c;
    std::string p = program("INCLUDE RUNTIME.INC\nPRINTNUM(7)\n");
    c.request("initialize");
    EXPECT_EQ(c.request("configurationDone")["success"], true);
    c.send("launch", {{"program", p}});
    c.event("terminated");
    std::vector<json> after(c.said.end() - 5, c.said.end());
    for (json &m : after) m.erase("seq");
    EXPECT_EQ(after, (std::vector<json>{
                         {{"type", "response"},
                          {"request_seq", c.seq},
                          {"success", true},
                          {"command", "launch"}},
                         {{"type", "event"}, {"event", "initialized"}},
                         {{"type", "event"},
                          {"event", "output"},
                          {"body", {{"category", "stdout"}, {"output", "7"}}}},
                         {{"type", "event"}, {"event", "exited"}, {"body", {{"exitCode", 0}}}},
                         {{"type", "event"}, {"event", "terminated"}}}));
}

// At a fault the registers are the program's own as they were at the faulting instruction,
// each of them, and none can be set.
TEST(Debugger, FaultShowsItsRegisters) {
    std::string p = program("A=1\nASMBEGIN\nmov eax,0x11111111\nmov ecx,0x22222222\n"
                            "mov edx,0x33333333\nmov ebx,0x44444444\nmov ebp,0x55555555\n"
                            "mov esi,0x66666666\nmov edi,0x77777777\nmov dword [0xFFFFFFF0],0\n"
                            "ASMEND\n");
    client c;
    c.launch(p);
    c.request("configurationDone");
    ASSERT_EQ(c.stopped()["body"]["reason"], "exception");
    json regs = c.request("variables", {{"variablesReference", 2}, {"format", {{"hex", true}}}});
    json expected = json::array();
    const std::pair<const char *, const char *> shown[] = {
        {"eax", "0x11111111"}, {"ecx", "0x22222222"}, {"edx", "0x33333333"},
        {"ebx", "0x44444444"}, {"esp", "0x0009FFFF"}, {"ebp", "0x55555555"},
        {"esi", "0x66666666"}, {"edi", "0x77777777"}, {"eip", "0x00000072"}};
    for (const auto &r : shown)
        expected.push_back({{"name", r.first}, {"value", r.second}, {"variablesReference", 0}});
    EXPECT_EQ(regs["body"]["variables"], expected);
    json set =
        answer(c, "setVariable", {{"variablesReference", 2}, {"name", "eax"}, {"value", "1"}});
    EXPECT_EQ(set, refusal(c.seq, "setVariable", "the registers of a fault cannot be set"));
}

// Bad input gets an answer with the reason, never a crash or a hang; the end of the input ends
// the session and the program with it.
TEST(Debugger, BadInputIsAnswered) {
    client c;
    c.raw("Content-Length: 5\r\n\r\n{oops");
    EXPECT_EQ(c.next(5000)["body"]["output"], "corvex-run: a message that is not JSON\n");
    c.raw("Content-Length: many\r\n\r\n");
    EXPECT_EQ(c.next(5000)["body"]["output"],
              "corvex-run: a message header without a Content-Length number\n");
    // the blank after the header's colon is optional, and more than one is allowed
    for (const char *colon : {"Content-Length:", "Content-Length:   "}) {
        std::string body = R"({"seq":90,"type":"request","command":"threads"})";
        c.raw(colon + std::to_string(body.size()) + "\r\n\r\n" + body);
        EXPECT_EQ(c.response(90)["success"], true) << colon;
    }
    // a message of 16 MiB is read; one byte more is refused from its header, as is a header
    // that runs past 8192 bytes without its end, and the session goes on after each
    std::string pad = R"({"seq":92,"type":"request","command":"threads","arguments":{"pad":""}})";
    pad.insert(pad.size() - 3, std::string((16u << 20) - pad.size(), 'x'));
    c.raw("Content-Length: " + std::to_string(pad.size()) + "\r\n\r\n" + pad);
    EXPECT_EQ(c.response(92)["success"], true);
    c.raw("Content-Length: 16777217\r\n\r\n");
    EXPECT_EQ(c.next(5000)["body"]["output"], "corvex-run: a message larger than 16 MiB\n");
    // a header's first 8192 bytes without its end are kept for the rest to come (the pause
    // lets the session read them alone)
    std::string threads = R"({"seq":93,"type":"request","command":"threads"})";
    std::string header = "Content-Length: " + std::to_string(threads.size()) + "\r\nX-Long: ";
    c.raw(header + std::string(8192 - header.size(), 'y'));
    usleep(200000);
    c.raw("\r\n\r\n" + threads);
    EXPECT_EQ(c.response(93)["success"], true);
    c.raw("X-Long: " + std::string(8185, 'y')); // 8193 bytes
    EXPECT_EQ(c.next(5000)["body"]["output"],
              "corvex-run: a message header longer than 8192 bytes without its end\n");
    EXPECT_EQ(c.request("frobnicate")["message"], "unknown request frobnicate");
    EXPECT_EQ(c.request("launch", {{"program", "x.bas"}})["message"],
              "initialize comes before launch");
    // what needs a stopped program is refused before there is one
    for (const char *r : {"stackTrace", "variables", "scopes", "evaluate", "setVariable",
                          "continue", "next", "stepIn", "stepOut"})
        EXPECT_EQ(c.request(r)["message"], "the program is not stopped") << r;
    // an argument of the wrong type is named in the refusal
    const std::pair<const char *, json> wrong_types[] = {
        {"evaluate", {{"expression", 5}}},
        {"scopes", {{"frameId", "0"}}},
    };
    for (const auto &w : wrong_types) {
        json r = answer(c, w.first, w.second);
        EXPECT_EQ(r, refusal(c.seq, w.first,
                             std::string("bad arguments for ") + w.first +
                                 ": [json.exception.type_error.302] type must be " +
                                 (w.second.begin()->is_string() ? "number, but is string"
                                                                : "string, but is number")));
    }
    c.request("initialize");
    json wrong = answer(c, "launch", {{"program", "p.bas"}, {"stopOnEntry", "yes"}});
    EXPECT_EQ(wrong, refusal(c.seq, "launch",
                             "bad arguments for launch: [json.exception.type_error.302] type must "
                             "be boolean, but is string"));
    EXPECT_EQ(c.request("launch", {{"program", 5}})["message"],
              "launch needs \"program\": the .bas file (or an image) to debug");
    std::string bad = program("A=1\nB=(2\n");
    json r = c.request("launch", {{"program", bad}});
    EXPECT_EQ(r["success"], false);
    std::string plain = run_program({RUNNER, "--check", bad}).err;
    EXPECT_EQ(r["message"], "the program does not build:\n" + plain);

    client endless;
    std::string loop = program("LABEL L\nGOTO L\n");
    endless.launch(loop);
    endless.request("configurationDone");
    usleep(100000);
    std::vector<pid_t> running = endless.children();
    EXPECT_FALSE(running.empty());
    close(endless.to); // the end of the input
    endless.to = -1;
    EXPECT_TRUE(endless.ends_within(5000));
    for (pid_t p : running) EXPECT_TRUE(gone_within(p, 5000)) << p;

    // an input that cannot be read (a folder) ends the session at once, as its end does
    run_result folder = run_program(
        {"/bin/sh", "-c", "exec timeout -s KILL 20 \"$0\" --dap <\"$1\"", RUNNER, make_temp_dir()});
    EXPECT_EQ(folder.status, 0);
    EXPECT_EQ(folder.out, "");

    // a client that no longer reads ends the session at the adapter's next message
    client deaf;
    close(deaf.from);
    deaf.from = -1;
    deaf.send("threads");
    EXPECT_TRUE(deaf.ends_within(5000));
}

} // namespace
