// The language server under the protocol library VS Code's client is built on (vscode-jsonrpc,
// through vscode-languageclient's own dependencies): the messages a real client sends, answered
// as the editor needs them. Skips (status 77) when the npm packages are not there.
//   node lsp_client_test.js CORVEX_LSP EXTENSION_DIR
const path = require('path');
const { spawn } = require('child_process');

let rpc;
try {
  rpc = require('vscode-jsonrpc/node');
} catch (e) {
  console.log('language client test skipped: vscode-jsonrpc is not installed (tools/editor-deps.sh)');
  process.exit(77);
}

const [server, extensionDir] = process.argv.slice(2);
let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures++;
    console.log('FAIL: ' + what);
  }
}

// The extension's choice of command, with a stand-in for the editor's module.
function checkServerOptions() {
  const Module = require('module');
  const load = Module._load;
  Module._load = function (request, ...rest) {
    return request === 'vscode' ? {} : load.call(this, request, ...rest);
  };
  const { languageServerOptions } = require(path.join(extensionDir, 'extension.js'));
  Module._load = load;
  check(JSON.stringify(languageServerOptions(undefined)) === '{"command":"corvex-lsp","args":[]}',
        'the default command');
  check(languageServerOptions('/opt/x').command === '/opt/x', 'a command of the setting');
  check(languageServerOptions('') === undefined, 'an empty setting starts none');
}

async function checkServer() {
  const child = spawn(server, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createMessageConnection(new rpc.StreamMessageReader(child.stdout),
                                                 new rpc.StreamMessageWriter(child.stdin));
  const diagnostics = [];
  let arrived;
  connection.onNotification('textDocument/publishDiagnostics', (p) => {
    diagnostics.push(p);
    if (arrived) arrived();
  });
  connection.listen();
  const nextDiagnostics = () => new Promise((resolve) => { arrived = resolve; });

  const init = await connection.sendRequest('initialize', {
    processId: process.pid, rootUri: null,
    capabilities: { general: { positionEncodings: ['utf-16'] } },
  });
  check(init.capabilities.textDocumentSync.change === 2, 'incremental sync');
  check(init.capabilities.definitionProvider === true, 'definition offered');
  connection.sendNotification('initialized', {});

  const uri = 'file:///tmp/client.bas';
  let waiting = nextDiagnostics();
  connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'corvexbasic', version: 1,
                    text: 'INCLUDE RUNTIME.INC\nN = 5\n' },
  });
  await waiting;
  const first = diagnostics[diagnostics.length - 1].diagnostics;
  check(first.length === 2 && first[0].message === "'=' expected" && first[0].severity === 1 &&
        first[1].message === "hint: no blank may stand before '=': N=5", JSON.stringify(first));

  waiting = nextDiagnostics();
  connection.sendNotification('textDocument/didChange', {
    textDocument: { uri, version: 2 },
    contentChanges: [{ range: { start: { line: 1, character: 1 }, end: { line: 1, character: 2 } },
                       text: '' },
                     { text: 'INCLUDE RUNTIME.INC\nN=5\nPRINTNUM(N)\nGOTO L\nLABEL L\n' }],
  });
  await waiting;
  check(diagnostics[diagnostics.length - 1].diagnostics.length === 0, 'mended');

  const hover = await connection.sendRequest('textDocument/hover',
    { textDocument: { uri }, position: { line: 2, character: 3 } });
  check(hover && hover.contents.value.includes('PRINTNUM(n)'), 'hover: ' + JSON.stringify(hover));
  const definition = await connection.sendRequest('textDocument/definition',
    { textDocument: { uri }, position: { line: 3, character: 5 } });
  check(definition && definition.range.start.line === 4 && definition.range.start.character === 6,
        'definition: ' + JSON.stringify(definition));
  const completion = await connection.sendRequest('textDocument/completion',
    { textDocument: { uri }, position: { line: 3, character: 5 } });
  check(completion.items.length === 1 && completion.items[0].label === 'L',
        'labels after GOTO: ' + JSON.stringify(completion.items));
  let refused = null;
  try {
    await connection.sendRequest('no/such/method', {});
  } catch (e) {
    refused = e.code;
  }
  check(refused === -32601, 'an unknown method: ' + refused);

  await connection.sendRequest('shutdown');
  connection.sendNotification('exit');
  const code = await exited;
  check(code === 0, 'exit status ' + code);
  connection.dispose();
}

checkServerOptions();
checkServer().then(() => {
  if (failures) process.exit(1);
  console.log('language client test passed');
}, (e) => {
  console.log('FAIL: ' + e);
  process.exit(1);
});
