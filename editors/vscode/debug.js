// The debugger: corvex-run --dap serves the session. F5 on a .bas file with no launch.json
// debugs that file; a launch configuration may name another program and its options.
const vscode = require('vscode');

// A launch configuration's defaults: the current file, and the settings' compiler options.
function completeConfiguration(config, file, settings) {
  const c = Object.assign({}, config);
  if (!c.type && !c.request && !c.name) {
    c.type = 'corvexbasic';
    c.request = 'launch';
    c.name = 'Debug the current program';
  }
  if (!c.program && file) c.program = file;
  if (!c.compilerOptions) {
    c.compilerOptions = (settings.dosProgram ? ['-fdos-app'] : [])
      .concat(settings.compilerOptions || []);
  }
  if (c.keys === undefined && settings.keys) c.keys = settings.keys;
  return c;
}

function activateDebugger(context) {
  context.subscriptions.push(vscode.debug.registerDebugConfigurationProvider('corvexbasic', {
    resolveDebugConfiguration(folder, config) {
      const editor = vscode.window.activeTextEditor;
      const file = editor && editor.document.languageId === 'corvexbasic'
        ? editor.document.fileName : undefined;
      const s = vscode.workspace.getConfiguration('corvexbasic');
      const c = completeConfiguration(config, file, {
        dosProgram: s.get('dosProgram', false),
        compilerOptions: s.get('compilerOptions', []),
        keys: s.get('keys', ''),
      });
      if (!c.program) {
        return vscode.window.showInformationMessage('Open a .bas program to debug it.')
          .then(() => undefined);
      }
      return c;
    },
  }));
  context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('corvexbasic', {
    createDebugAdapterDescriptor() {
      return new vscode.DebugAdapterExecutable('corvex-run', ['--dap']);
    },
  }));
}

module.exports = { activateDebugger, completeConfiguration };
