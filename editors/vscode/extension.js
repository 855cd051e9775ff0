// Tasks for the current file: run it, check it (compile and assemble, messages only) or build
// its image beside it, each with corvex-run and its problem matcher.
const vscode = require('vscode');
const path = require('path');

const ACTIONS = {
  run: (file) => [file],
  check: (file) => ['--check', file],
  build: (file) => ['-o', file.replace(/\.[^./]*$/, '') + '.bin', file],
};

function makeTask(action, file) {
  const definition = { type: 'corvex-run', action };
  const exec = new vscode.ProcessExecution('corvex-run', ACTIONS[action](file), {
    cwd: path.dirname(file),
  });
  const task = new vscode.Task(definition, vscode.TaskScope.Workspace, action, 'corvex-run', exec,
    ['$corvex-run']);
  if (action === 'build') task.group = vscode.TaskGroup.Build;
  return task;
}

function activate(context) {
  context.subscriptions.push(vscode.tasks.registerTaskProvider('corvex-run', {
    provideTasks() {
      const editor = vscode.window.activeTextEditor;
      if (!editor) return [];
      const file = editor.document.fileName;
      return Object.keys(ACTIONS).map((action) => makeTask(action, file));
    },
    resolveTask(task) {
      const editor = vscode.window.activeTextEditor;
      if (!editor || !ACTIONS[task.definition.action]) return undefined;
      return makeTask(task.definition.action, editor.document.fileName);
    },
  }));
}

module.exports = { activate, deactivate() {} };
