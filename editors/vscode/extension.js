// Tasks for the current file: run it, check it (compile and assemble, messages only) or build
// its image beside it, each with corvex-run and its problem matcher. The settings under
// "corvexbasic." choose the target (DOS), further compiler options, and for a run the key
// presses and the picture of the window.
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

function activate(context) {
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

module.exports = { activate, deactivate() {}, taskArguments };
