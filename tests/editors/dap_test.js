// The debugger's session driven by the client library VS Code's own debug adapters are tested
// with: corvex-run --dap started as an editor starts it, breakpoints hit and moved, the entry,
// steps, output and the end, and a program that does not build. Skips (status 77) where npm
// could not fetch the library (tools/editor-deps.sh).
//   node dap_test.js CORVEX_RUN
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

let DebugClient = null;
try {
  DebugClient = require('@vscode/debugadapter-testsupport').DebugClient;
} catch (e) {
  console.log('debugger test skipped: @vscode/debugadapter-testsupport is not installed');
  process.exit(77);
}

const runner = path.resolve(process.argv[2]);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvex-dap-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

// Lines: 1 INCLUDE, 2 REM, 3 S=0, 4 FOR, 5 S=S+I, 6 NEXT, 7 X=SQ(S), 8 PRINTNUM, 9 END,
// 10 FUNCTION, 11 its body, 12 END.
const program = path.join(dir, 'p.bas');
fs.writeFileSync(program, 'INCLUDE RUNTIME.INC\nREM sums, then squares\nS=0\nFOR I = 1 TO 3\n' +
  '  S=S+I\nNEXT\nX=SQ(S)\nPRINTNUM(X)\nEND\nFUNCTION SQ(1)\n  $0=$1*$1\nEND\n');
const broken = path.join(dir, 'broken.bas');
fs.writeFileSync(broken, 'A=(1\n');

async function session(body) {
  const dc = new DebugClient(runner, '--dap', 'corvexbasic');
  dc.defaultTimeout = 20000;
  await dc.start();
  try {
    await body(dc);
  } finally {
    await dc.stop();
  }
}

const tests = {
  // a breakpoint on the REM line moves to the next line with code, and is hit there
  async breakpointMovesAndIsHit(dc) {
    await dc.hitBreakpoint({ program }, { path: program, line: 2 }, { path: program, line: 3 },
      { path: program, line: 3 });
  },
  // the entry, a step into the FUNCTION, the output and the end
  async entryStepOutputAndEnd(dc) {
    await Promise.all([
      dc.configurationSequence(),
      dc.launch({ program, stopOnEntry: true }),
      dc.assertStoppedLocation('entry', { path: program, line: 3 }),
    ]);
    await dc.setBreakpointsRequest({ source: { path: program }, breakpoints: [{ line: 7 }] });
    await Promise.all([dc.continueRequest({ threadId: 1 }),
      dc.assertStoppedLocation('breakpoint', { line: 7 })]);
    await Promise.all([dc.stepInRequest({ threadId: 1 }),
      dc.assertStoppedLocation('step', { line: 11 })]);
    const scopes = await dc.scopesRequest({ frameId: 0 });
    const args = await dc.variablesRequest({
      variablesReference: scopes.body.scopes[1].variablesReference });
    assert.deepStrictEqual(args.body.variables.map((v) => [v.name, v.value]), [['$1', '6']]);
    const hover = await dc.evaluateRequest({ expression: 'S', context: 'hover', frameId: 0 });
    assert.strictEqual(hover.body.result, '6');
    await Promise.all([dc.continueRequest({ threadId: 1 }), dc.assertOutput('stdout', '36'),
      dc.waitForEvent('exited'), dc.waitForEvent('terminated')]);
  },
  // a program that does not build is refused with the compiler's message at its line
  async brokenProgramIsRefused(dc) {
    await dc.initializeRequest();
    await assert.rejects(dc.launchRequest({ program: broken }),
      (e) => /^the program does not build:\n.*broken\.bas:1: error: /.test(e.message));
  },
};

(async () => {
  let failed = 0;
  for (const [name, body] of Object.entries(tests)) {
    try {
      await session(body);
      console.log('ok ' + name);
    } catch (e) {
      failed++;
      console.log('FAILED ' + name + ': ' + (e && e.stack ? e.stack : e));
    }
  }
  process.exit(failed ? 1 : 0);
})();
