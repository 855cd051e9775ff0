" :make checks the current file with corvex-run --check (compile and assemble, messages only)
" and fills the quickfix list from its "FILE:LINE: error: MESSAGE" and "FILE:LINE: warning:
" MESSAGE" lines.
if exists('current_compiler')
  finish
endif
let current_compiler = 'corvexbasic'
if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif
CompilerSet makeprg=corvex-run\ --check\ %:S
" An error or a warning, the source line shown under it skipped, the hint after it appended; a
" message without a line (a fault outside the program's lines) still names the file. The
" shell's word that it found no corvex-run is an error too, or :make would say "No Errors".
CompilerSet errorformat=%E%f:%l:\ error:\ %m,%W%f:%l:\ warning:\ %m,%-C\ %#%\\d%\\+\ \|\ %.%#,
  \%C\ %#=\ %m,%E%f:\ error:\ %m,%W%f:\ warning:\ %m,%+E%.%#corvex-run:%.%#not\ found,%-G%.%#
