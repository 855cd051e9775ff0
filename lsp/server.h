// The language server's state and the pieces every handler shares: the open documents with what
// the compiler's account says of each, positions in the client's terms, the library, replies.
#pragma once

#include "account.h"
#include "build/library_calls.h"
#include "build/library_index.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using json = nlohmann::json;

// A name the compiler read: where it stands in the text and what it is.
struct name_site {
    int kind;         // a name_kind
    bool defines;     // an assignment, FOR, DIM, LABEL or FUNCTION gives it a value or a place
    std::string name; // upper case
    size_t at, len;
    uint32_t line;
};

// A block from its opening keyword to its closer (ELSE ends the then-part and opens the else-part).
struct block_site {
    int kind; // the opening keyword: KW_IF, KW_ELSE, KW_FOR, KW_FUNCTION, KW_ASMBEGIN
    size_t from;
    uint32_t from_line;
    bool closed = false;
    uint32_t to_line = 0; // the closer's line
};

struct include_site {
    std::string file; // upper case, as the compiler records it
    size_t at, len;   // the name as written
    uint32_t line;
};

// What the compiler's account says of one text.
struct program_facts {
    std::vector<name_site> names;
    std::vector<block_site> blocks;
    std::vector<include_site> includes;
    std::vector<std::pair<size_t, int>> keywords;           // where a statement's keyword stands
    std::vector<std::pair<size_t, unsigned>> arguments;     // where a call's name stands, its count
    std::vector<std::pair<uint32_t, std::string>> warnings; // zero-based line, text
    bool stopped = false;
    std::string stop_message;
    uint32_t stop_line = 0; // the line the compiler names
    size_t stop_at = 0;
};

// A change the client can apply: a code action's edit.
struct text_fix {
    std::string title;
    size_t at, len; // the bytes replaced
    std::string text;
};

struct document {
    std::string uri, path, text;
    std::string folder; // the program's folder, where its own INCLUDEd files are looked for first
    std::vector<library_routine> own_routines; // the labels of the INCLUDEd files found there
    std::map<std::string, int> functions;      // each FUNCTION's declared parameter count
    std::vector<size_t> line_starts;
    program_facts facts;
    std::vector<json> diagnostics;
    std::vector<text_fix> fixes; // in the order of the diagnostics that offer them
};

struct server_state {
    bool initialized = false;
    bool shutting_down = false;
    bool utf8 = false; // positions count bytes, not UTF-16 units
    std::string self;  // the server's own path, to find the library
    std::string lib_dir;
    std::vector<library_routine> library;
    std::vector<routine_arity> arities;
    std::map<std::string, document> documents;
    std::string (*write)(const std::string &body) = nullptr; // sends a message to the client
};

extern server_state server;

// Reads text with the compiler into facts.
void analyse(const std::string &text, program_facts *facts);
// Puts the text in, reads it again and works out its diagnostics and fixes.
void update_document(document *doc, const std::string &text);

// Positions: an offset in the text to the client's {line, character}, and back.
json position_of(const document &doc, size_t at);
json range_of(const document &doc, size_t at, size_t len);
size_t offset_of(const document &doc, const json &position);
uint32_t line_of(const document &doc, size_t at);
// The whole of line (zero-based) without its line end, as a range.
json line_range(const document &doc, uint32_t line);

// The document a request names, or null.
document *find_document(const json &params);
// The name the compiler read at offset at, or null.
const name_site *name_at(const document &doc, size_t at);
// Whether two sites name the same thing: the same name, as a label, an array, a variable, or a
// FUNCTION and its calls.
bool same_thing(const name_site &a, const name_site &b);
// The path of the file of a routine the program calls: one of its own INCLUDEd files, else the
// library's file; "" when none has it.
std::string routine_path(const document &doc, const std::string &name);
// The routine's file's path and the line of its label; false if none.
bool routine_place(const document &doc, const std::string &name, std::string *path, uint32_t *line);
// The header line of a routine's file that describes it ("NAME(args)  text"), or "".
std::string routine_description(const document &doc, const std::string &name);
// The path of an INCLUDEd file as corvex-run finds it (by its upper-case name, beside the
// program, else in the library), or "".
std::string include_path(const document &doc, const include_site &inc);
// Reads the labels of the program's own INCLUDEd files into doc->own_routines.
void read_own_routines(document *doc);
// A file:// address for a path, and the path of one.
std::string uri_of(const std::string &path);
std::string path_of(const std::string &uri);
// The declared parameter count of FUNCTION name in the facts, or -1; index_functions makes the
// index it looks in.
int function_params(const document &doc, const std::string &name);
void index_functions(document *doc);

// Sends a notification to the client.
void notify(const std::string &method, const json &params);

// The request handlers: each takes the request's params and gives its result, or throws a
// request_error for an error response.
struct request_error {
    int code;
    std::string message;
};
json handle_initialize(const json &params);
json handle_definition(const json &params);
json handle_references(const json &params);
json handle_rename(const json &params);
json handle_prepare_rename(const json &params);
json handle_hover(const json &params);
json handle_completion(const json &params);
json handle_signature_help(const json &params);
json handle_document_symbol(const json &params);
json handle_folding_range(const json &params);
json handle_formatting(const json &params);
json handle_code_action(const json &params);
// The notifications of the text's life in the editor.
void handle_did_open(const json &params);
void handle_did_change(const json &params);
void handle_did_close(const json &params);

// One message of the client, answered through server.write; false after exit.
bool handle_message(const std::string &body, int *exit_status);
// The error answer for a message that could not be read: too large, or without its length.
void answer_unreadable(bool too_large);
