// Tasks for the current file: run it, check it (compile and assemble, messages only) or build
// its image beside it, each with corvex-run and its problem matcher. The settings under
// "corvexbasic." choose the target (DOS), further compiler options, and for a run the key
// presses and the picture of the window. The language server (corvex-lsp) gives the errors as
// you type, definitions, completion and help, through vscode-languageclient.
const vscode = require('vscode');
const path = require('path');
const { activateDebugger } = require('./debug');

// The compiler options the settings ask for, after the program.
function compilerOptions(settings) {
  return (settings.dosProgram ? ['-fdos-app'] : []).concat(settings.compilerOptions || []);
}

// The runner's options of a run: the key presses and the picture at the end.
function runOptions(settings) {
  const options = [];
  if (settings.keys) options.push('--keys', settings.keys);
  if (settings.screen) options.push('--screen', settings.screen);
  return options;
}

// corvex-run's arguments for an action on file with the settings.
function taskArguments(action, file, settings) {
  const flags = compilerOptions(settings);
  const image = file.replace(/\.[^./]*$/, '') + (settings.dosProgram ? '.com' : '.bin');
  switch (action) {
    case 'run': return runOptions(settings).concat([file], flags);
    case 'check': return ['--check', file].concat(flags);
    case 'build': return ['-o', image, file].concat(flags);
    default: return undefined;
  }
}

const ACTIONS = ['run', 'check', 'build'];

// The settings as a plain object (the names the package declares).
function currentSettings() {
  const c = vscode.workspace.getConfiguration('corvexbasic');
  return {
    dosProgram: c.get('dosProgram', false),
    compilerOptions: c.get('compilerOptions', []),
    keys: c.get('keys', ''),
    screen: c.get('screen', ''),
  };
}

function makeTask(action, file) {
  const definition = { type: 'corvex-run', action };
  const exec = new vscode.ProcessExecution('corvex-run',
    taskArguments(action, file, currentSettings()), { cwd: path.dirname(file) });
  const task = new vscode.Task(definition, vscode.TaskScope.Workspace, action, 'corvex-run', exec,
    ['$corvex-run']);
  if (action === 'build') task.group = vscode.TaskGroup.Build;
  return task;
}

// How the language server is started: the command the setting corvexbasic.languageServer names
// (corvex-lsp on PATH by default), or none when the setting is empty.
function languageServerOptions(command) {
  if (command === '') return undefined;
  return { command: command || 'corvex-lsp', args: [] };
}

// Starts the language client for .bas files through vscode-languageclient, which the packaged
// extension carries; without it the extension keeps its tasks and highlighting alone.
function startLanguageClient(context) {
  let client;
  try {
    const { LanguageClient } = require('vscode-languageclient/node');
    const c = vscode.workspace.getConfiguration('corvexbasic');
    const server = languageServerOptions(c.get('languageServer', 'corvex-lsp'));
    if (!server) return;
    client = new LanguageClient('corvexbasic', 'CorvexBASIC language server', server, {
      documentSelector: [{ scheme: 'file', language: 'corvexbasic' },
                         { scheme: 'untitled', language: 'corvexbasic' }],
      initializationOptions: { dosProgram: c.get('dosProgram', false) },
    });
  } catch (e) {
    return; // no client library: nothing more to start
  }
  client.start();
  context.subscriptions.push({ dispose: () => client.stop() });
}

function activate(context) {
  startLanguageClient(context);
  activateDebugger(context);
  context.subscriptions.push(vscode.tasks.registerTaskProvider('corvex-run', {
    provideTasks() {
      const editor = vscode.window.activeTextEditor;
      if (!editor) return [];
      const file = editor.document.fileName;
      return ACTIONS.map((action) => makeTask(action, file));
    },
    resolveTask(task) {
      const editor = vscode.window.activeTextEditor;
      if (!editor || !ACTIONS.includes(task.definition.action)) return undefined;
      return makeTask(task.definition.action, editor.document.fileName);
    },
  }));
}

module.exports = { activate, deactivate() {}, taskArguments, languageServerOptions };
