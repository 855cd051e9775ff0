" CorvexBASIC buffers: REM comments, and :make through corvex-run --check.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1
setlocal comments=:REM commentstring=REM\ %s
compiler corvexbasic
let b:undo_ftplugin = 'setlocal comments< commentstring< makeprg< errorformat<'
