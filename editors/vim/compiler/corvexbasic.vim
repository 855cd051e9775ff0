" :make checks the current file with corvex-run --check (compile and assemble, messages only)
" and fills the quickfix list from its "FILE:LINE: error: MESSAGE" lines.
if exists('current_compiler')
  finish
endif
let current_compiler = 'corvexbasic'
if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif
CompilerSet makeprg=corvex-run\ --check\ %:S
CompilerSet errorformat=%f:%l:\ %trror:\ %m,%f:%l:\ %tarning:\ %m,%-G%.%#
