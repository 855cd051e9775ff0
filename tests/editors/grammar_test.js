// The TextMate grammar, tokenised as VS Code does (vscode-textmate with vscode-oniguruma), over
// small fixtures: each check names a line, a piece of its text and a scope that the piece must
// carry (or, with "!", must not). Also the problem matcher's expression on real corvex-run
// output. Usage: node grammar_test.js GRAMMAR PACKAGE_JSON [CORVEX_RUN]
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
// The tokeniser comes from npm (tools/editor-deps.sh); without it only its fixtures are left out.
let vsctm = null, oniguruma = null;
try {
  vsctm = require('vscode-textmate');
  oniguruma = require('vscode-oniguruma');
} catch (e) {
  vsctm = null;
}
const SKIPPED = 77; // ctest's SKIP_RETURN_CODE for this test

const [grammarPath, packagePath, runnerArg] = process.argv.slice(2);
const runner = runnerArg && path.resolve(runnerArg);
let passed = 0, failed = 0;

function check(ok, what) {
  if (ok) passed++;
  else { failed++; console.log('FAIL: ' + what); }
}

const fixtures = [
  { name: 'keywords in any case, not inside names',
    text: 'if a EQ 1 THEN\n  IFFY=2\nEndIf\nREMAINDER=3\nfor I = 1 to 3 next\n',
    checks: [[0, 'if', 'keyword.control.conditional'], [1, 'IFFY', 'variable.other'],
             [1, 'IFFY', '!keyword'], [2, 'EndIf', 'keyword.control.conditional'],
             [3, 'REMAINDER', 'variable.other'], [3, 'REMAINDER', '!comment'],
             [4, 'for', 'keyword.control.loop'], [4, 'next', 'keyword.control.loop']] },
  { name: 'REM comments, and REM inside a string',
    text: 'A=1 REM the rest "is" comment\nB="REM is text" rem small\n',
    checks: [[0, 'the rest', 'comment.line.rem'], [0, 'A', '!comment'],
             [1, 'REM is', 'string.quoted.double'], [1, 'REM is', '!comment'],
             [1, 'small', 'comment.line.rem']] },
  { name: 'a string over two lines',
    text: 'A="first\nsecond" B=1\n',
    checks: [[0, 'first', 'string.quoted.double'], [1, 'second', 'string.quoted.double'],
             [1, 'B', '!string'], [1, 'B', 'variable.other']] },
  { name: 'parameters, numbers, calls and arrays',
    text: 'FUNCTION ADD2(2)\n  $0=$1+$2*0x1F+10\nEND\nV[3]=ADD2(1,2)\n',
    checks: [[0, 'ADD2', 'entity.name.function'], [1, '$0', 'variable.parameter'],
             [1, '$2', 'variable.parameter'], [1, '0x1F', 'constant.numeric.hex'],
             [1, '10', 'constant.numeric.decimal'], [3, 'V', 'variable.other.array'],
             [3, '[', 'punctuation.section.brackets'], [3, 'ADD2', 'entity.name.function.call']] },
  { name: 'labels and includes',
    text: 'LABEL top\nGOTO top\ngosub work\nINCLUDE RUNTIME.INC\n',
    checks: [[0, 'top', 'entity.name.label'], [1, 'top', 'entity.name.label'],
             [2, 'work', 'entity.name.label'], [3, 'RUNTIME.INC', 'string.unquoted.include']] },
  { name: 'the six comparison words, two letters counting',
    text: 'IF A EQUAL B THEN ENDIF\nIF A NE B ENDIF\nIF A BG B ENDIF\nIF A LW B ENDIF\n' +
          'IF A BE B ENDIF\nIF A LESS B ENDIF\nBGCOLOR=1\n',
    checks: [[0, 'EQUAL', 'keyword.operator.comparison'], [1, 'NE', 'keyword.operator.comparison'],
             [2, 'BG', 'keyword.operator.comparison'], [3, 'LW', 'keyword.operator.comparison'],
             [4, 'BE', 'keyword.operator.comparison'], [5, 'LESS', 'keyword.operator.comparison'],
             [6, 'BGCOLOR', 'variable.other']] },
  { name: 'embedded assembly: asmend in lower case does not end it',
    text: 'ASMBEGIN\n  mov eax,1 ; asmend here\n  REM not BASIC\nASMEND\nA=1\n',
    checks: [[1, 'mov', 'source.asm.x86'], [1, 'asmend', 'source.asm.x86'],
             [2, 'REM', 'source.asm.x86'], [2, 'REM', '!comment.line.rem'],
             [3, 'ASMEND', 'keyword.control.asm'], [4, 'A', '!source.asm.x86']] },
  { name: 'unterminated regions run to the end of the file',
    text: 'A="open\nstill open\n',
    checks: [[1, 'still', 'string.quoted.double']] },
  { name: 'ASMBEGIN without ASMEND',
    text: 'asmbegin\n mov eax,1\n',
    checks: [[1, 'mov', 'source.asm.x86']] },
  { name: 'a NUL byte and a long line',
    text: 'A=1\u0000B=2\n' + 'C=' + '1+'.repeat(500000) + '1\nD=4\n',
    checks: [[0, 'A', 'variable.other'], [2, 'D', 'variable.other']] },
];

// The first line that makes a .bas file this language's: a JavaScript expression, as VS Code
// compiles it, that knows REM and INCLUDE in any case and leaves a numbered BASIC line alone.
function checkFirstLine(pkg) {
  let re = null;
  try { re = new RegExp(pkg.contributes.languages[0].firstLine); }
  catch (e) { check(false, `firstLine is no JavaScript regular expression: ${e.message}`); return; }
  for (const [line, ours] of [['INCLUDE RUNTIME.INC', true], ['include math.inc', true],
                              ['  Rem a program', true], ['REMARK=1', false],
                              ['10 PRINT "HELLO"', false], ['INCLUDED=1', false]])
    check(re.test(line) === ours, `firstLine on "${line}" should be ${ours}`);
}

// The routines a library file lists in its head ("NAME(args)  what it does").
function libraryRoutines(file) {
  const names = [];
  for (const line of fs.readFileSync(file, 'latin1').split('\n')) {
    if (!line.startsWith(';')) break;
    for (const m of line.matchAll(/\b([A-Z][A-Z0-9]*)\(/g)) names.push(m[1]);
  }
  return [...new Set(names)];
}

// A snippet for every routine of every library file, and every file in the INCLUDE snippet.
function checkSnippets(extensionDir, root) {
  const snippets = JSON.parse(fs.readFileSync(path.join(extensionDir, 'snippets/corvexbasic.json'),
                                              'utf8'));
  const lib = path.join(root, 'lib/corvex');
  const include = snippets.INCLUDE.body.join('\n');
  for (const file of fs.readdirSync(lib).filter((f) => f.endsWith('.INC'))) {
    check(include.includes(file.replace(/\.INC$/, '')), `the INCLUDE snippet lacks ${file}`);
    for (const name of libraryRoutines(path.join(lib, file))) {
      const s = snippets[name];
      check(!!s && s.body[0].startsWith(name + '(') && s.description.startsWith(file + ':'),
            `no snippet for ${name} of ${file}`);
    }
  }
}

// The tasks' arguments from the settings, which the package declares, with a stand-in for the
// editor's module (the function under test does not use it).
function checkTasks(pkg, extensionDir) {
  const Module = require('module');
  const load = Module._load;
  Module._load = function (request, ...rest) {
    return request === 'vscode' ? {} : load.call(this, request, ...rest);
  };
  const { taskArguments } = require(path.join(extensionDir, 'extension.js'));
  Module._load = load;
  const declared = Object.keys(pkg.contributes.configuration.properties);
  const all = { dosProgram: true, compilerOptions: ['-fnasm-syntax'], keys: 'ab', screen: 'w.png' };
  for (const name of Object.keys(all))
    check(declared.includes('corvexbasic.' + name), `the setting ${name} is not declared`);
  const cases = [
    ['run', {}, ['/p/x.bas']],
    ['run', all, ['--keys', 'ab', '--screen', 'w.png', '/p/x.bas', '-fdos-app', '-fnasm-syntax']],
    ['check', all, ['--check', '/p/x.bas', '-fdos-app', '-fnasm-syntax']],
    ['build', {}, ['-o', '/p/x.bin', '/p/x.bas']],
    ['build', { dosProgram: true }, ['-o', '/p/x.com', '/p/x.bas', '-fdos-app']],
  ];
  for (const [action, settings, want] of cases) {
    const got = taskArguments(action, '/p/x.bas', settings);
    check(JSON.stringify(got) === JSON.stringify(want),
          `${action} with ${JSON.stringify(settings)}: ${JSON.stringify(got)}`);
  }
}

// The token of line that holds column col.
function tokenAt(tokens, col) {
  return tokens.find((t) => t.startIndex <= col && col < t.endIndex);
}

// The fixtures, tokenised as VS Code does.
async function checkGrammar() {
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')),
                                         'onig.wasm')).buffer;
  await oniguruma.loadWASM(wasm);
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scope) => scope === 'source.corvexbasic'
      ? vsctm.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath) : null,
  });
  const grammar = await registry.loadGrammar('source.corvexbasic');
  for (const f of fixtures) {
    const lines = f.text.split('\n');
    let stack = vsctm.INITIAL;
    const tokenized = [];
    const started = Date.now();
    for (const line of lines) {
      // bounded, so that a pattern that backtracks without end fails rather than hangs; the
      // bound is far above the time a line takes, which a loaded machine may multiply
      const r = grammar.tokenizeLine(line, stack, 60000);
      check(!r.stoppedEarly, f.name + ': tokenising a line stopped early');
      tokenized.push(r.tokens);
      stack = r.ruleStack;
    }
    check(Date.now() - started < 120000, f.name + ': took too long');
    for (const [line, piece, scope] of f.checks) {
      const col = lines[line].indexOf(piece);
      check(col >= 0, `${f.name}: "${piece}" is not on line ${line}`);
      if (col < 0) continue;
      const t = tokenAt(tokenized[line], col);
      const want = scope.replace(/^!/, '');
      const has = !!t && t.scopes.some((s) => s.startsWith(want));
      check(scope.startsWith('!') ? !has : has,
            `${f.name}: "${piece}" on line ${line} should ${scope.startsWith('!') ? 'not ' : ''}` +
            `be ${want}; it is ${t ? t.scopes.join(' ') : 'nothing'}`);
    }
  }
}

async function main() {
  if (vsctm) await checkGrammar();
  const pkg = JSON.parse(fs.readFileSync(packagePath, 'utf8'));
  const extensionDir = path.resolve(path.dirname(packagePath));
  checkFirstLine(pkg);
  checkSnippets(extensionDir, path.resolve(extensionDir, '../..'));
  checkTasks(pkg, extensionDir);

  // the problem matcher, on what corvex-run --check really prints, and on a warning
  const matcher = pkg.contributes.problemMatchers[0].pattern;
  const re = new RegExp(matcher.regexp);
  const warning = re.exec('p.bas:3: warning: IF without ENDIF (line 3 opened it)');
  check(!!warning && warning[matcher.file] === 'p.bas' && warning[matcher.line] === '3' &&
        warning[matcher.severity] === 'warning' &&
        warning[matcher.message] === 'IF without ENDIF (line 3 opened it)',
        `the problem matcher on a warning: ${warning}`);
  if (runner) {
    const dir = fs.mkdtempSync('/tmp/corvex-editor-');
    fs.writeFileSync(path.join(dir, 'bad.bas'), 'A=1\nB=2\nGOTO nowhere\n');
    fs.writeFileSync(path.join(dir, 'syntax.bas'), 'A=1\nB=)\n');
    for (const [file, line, text] of [['bad.bas', '3', 'no LABEL NOWHERE in the program'],
                                      ['syntax.bas', '2', 'Digit expected']]) {
      let out = '';
      try { execFileSync(runner, ['--check', file], { cwd: dir, stdio: 'pipe' }); }
      catch (e) { out = e.stderr.toString(); }
      const m = out.split('\n').map((l) => re.exec(l)).find((x) => x);
      check(!!m, `the problem matcher finds no problem in: ${out}`);
      if (m) {
        check(m[matcher.file] === file, `matcher file ${m[matcher.file]}`);
        check(m[matcher.line] === line, `matcher line ${m[matcher.line]}`);
        check(m[matcher.severity] === 'error', `matcher severity ${m[matcher.severity]}`);
        check(m[matcher.message].includes(text), `matcher message ${m[matcher.message]}`);
      }
    }
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed`);
  if (!failed && !vsctm) {
    console.log('the grammar fixtures were skipped: vscode-textmate is not installed ' +
                '(tools/editor-deps.sh BUILD installs it)');
    process.exit(SKIPPED);
  }
  process.exit(failed ? 1 : 0);
}

main().catch((e) => { console.log(e); process.exit(1); });
