// initialize: the server's capabilities, the position encoding both sides agree on, and the
// library it knows the routines of.

#include "build/build.h"
#include "server.h"

json handle_initialize(const json &params) {
    server.utf8 = false;
    if (params.contains("capabilities")) {
        const json &general = params["capabilities"].value("general", json::object());
        for (const json &e : general.value("positionEncodings", json::array()))
            if (e == "utf-8") server.utf8 = true;
    }
    // the DOS target's library when the client asks for it (the VS Code setting dosProgram)
    const json &options =
        params.contains("initializationOptions") && params["initializationOptions"].is_object()
            ? params["initializationOptions"]
            : json::object();
    server.lib_dir = find_lib_dir(server.self, options.value("dosProgram", false));
    server.library = read_library_index(server.lib_dir);
    server.arities = read_routine_table(server.lib_dir + "/../routines.txt");
    server.initialized = true;
    json capabilities = {
        {"positionEncoding", server.utf8 ? "utf-8" : "utf-16"},
        {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"renameProvider", {{"prepareProvider", true}}},
        {"hoverProvider", true},
        {"completionProvider", {{"triggerCharacters", json::array({" "})}}},
        {"signatureHelpProvider", {{"triggerCharacters", json::array({"(", ","})}}},
        {"documentSymbolProvider", true},
        {"foldingRangeProvider", true},
        {"documentFormattingProvider", true},
        {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}},
    };
    return {{"capabilities", capabilities},
            {"serverInfo", {{"name", "corvex-lsp"}, {"version", CORVEX_VERSION}}}};
}
