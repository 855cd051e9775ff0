" The vim plugin, headless: the syntax group at marked places of small fixtures, the filetype
" detection, the indent of block statements, and :make filling the quickfix list from
" corvex-run --check. Run as: vim -Nu NONE -i NONE -Es -c 'let g:root=...' -S vim_test.vim
let s:passed = 0
let s:failed = 0
let s:log = []

function! s:Check(ok, what) abort
  if a:ok
    let s:passed += 1
  else
    let s:failed += 1
    call add(s:log, 'FAIL: ' . a:what)
  endif
endfunction

execute 'set runtimepath^=' . g:root . '/editors/vim'
" :make runs its command through the shell, and the test empties PATH for one case: the shell is
" named by its path, not taken from an environment that may have no SHELL
set shell=/bin/sh
filetype plugin indent on
syntax on

" The syntax group at the first place text appears on line lnum.
function! s:GroupAt(lnum, text) abort
  let col = stridx(getline(a:lnum), a:text) + 1
  if col == 0
    return '(not on the line)'
  endif
  return synIDattr(synID(a:lnum, col, 1), 'name')
endfunction

let s:fixtures = [
  \ [['if a EQ 1 THEN', 'IFFY=2', 'EndIf', 'REMAINDER=3'],
  \  [[1, 'if', 'corvexConditional'], [1, 'EQ', 'corvexComparison'], [2, 'IFFY', ''],
  \   [3, 'EndIf', 'corvexConditional'], [4, 'REMAINDER', '']]],
  \ [['A=1 REM the rest', 'B="REM is text" rem small'],
  \  [[1, 'the rest', 'corvexComment'], [2, 'REM is', 'corvexString'], [2, 'small', 'corvexComment']]],
  \ [['A="first', 'second" B=1'],
  \  [[1, 'first', 'corvexString'], [2, 'second', 'corvexString'], [2, 'B', '']]],
  \ [['FUNCTION ADD2(2)', '  $0=$1+0x1F+10', 'END', 'V[3]=ADD2(1,2)'],
  \  [[1, 'ADD2', 'corvexFunction'], [2, '$0', 'corvexParameter'], [2, '0x1F', 'corvexNumber'],
  \   [2, '10', 'corvexNumber'], [4, 'V', 'corvexArray'], [4, 'ADD2', 'corvexCall']]],
  \ [['LABEL top', 'GOTO top', 'INCLUDE RUNTIME.INC'],
  \  [[1, 'top', 'corvexLabel'], [2, 'top', 'corvexLabel'], [3, 'RUNTIME', 'corvexIncludeFile']]],
  \ [['ASMBEGIN', '  mov eax,1 ; asmend', '  REM not BASIC', 'ASMEND', 'A=1'],
  \  [[2, 'asmend', 'corvexAsm'], [3, 'REM', 'corvexAsm'], [4, 'ASMEND', 'corvexAsmKeyword'],
  \   [5, 'A', '']]],
  \ [['IF A LESS B ENDIF', 'BGCOLOR=1'],
  \  [[1, 'LESS', 'corvexComparison'], [2, 'BGCOLOR', '']]],
  \ ]

for [s:text, s:checks] in s:fixtures
  enew!
  setlocal filetype=corvexbasic
  call setline(1, s:text)
  for [s:lnum, s:piece, s:group] in s:checks
    let s:got = s:GroupAt(s:lnum, s:piece)
    call s:Check(s:got ==# s:group, printf('"%s" on line %d is "%s", not "%s"', s:piece, s:lnum, s:got, s:group))
  endfor
endfor

" a long line and a NUL byte end in time and leave the next line alone
enew!
setlocal filetype=corvexbasic
call setline(1, ['A=' . repeat('1+', 500000) . '1', "B=\n2", 'C=3'])
call s:Check(s:GroupAt(3, 'C') ==# '', 'the line after a long one')

" the syntax file colours a block or a string wherever the window opens: its lines are read
" from the start, not from a guess a few lines up
enew!
setlocal filetype=corvexbasic
call setline(1, ['ASMBEGIN'] + repeat(['  nop'], 400) + ['  REM inside', 'ASMEND', 'S="a'] +
  \ repeat(['text'], 400) + ['REM inside the string"'])
call s:Check(s:GroupAt(402, 'REM') ==# 'corvexAsm', 'line 402 after ASMBEGIN: ' . s:GroupAt(402, 'REM'))
call s:Check(s:GroupAt(805, 'REM') ==# 'corvexString', 'line 805 in a string: ' . s:GroupAt(805, 'REM'))

" filetype detection: the dialect's markers and ways, and not every .bas file
let s:dir = tempname()
call mkdir(s:dir)
let s:detected = [
  \ [['INCLUDE RUNTIME.INC', 'PRINTNUM(1)'], 1],
  \ [['X=5', 'IF X EQ 5 THEN', '  Y=1', 'ENDIF'], 1],
  \ [['FOR I=1 TO 3', '  S=S+I', 'NEXT'], 1],
  \ [['REM no include: PRINT is named in a comment only', 'N=READNUM()', 'PRINTNUM(N)'], 1],
  \ [['10 PRINT "HELLO"', '20 GOTO 10'], 0],
  \ [['FOR I = 1 TO 3', '  PRINT I', 'NEXT I'], 0],
  \ [['IF X = 5 THEN', '  Y = 1', 'END IF'], 0],
  \ [['x = MIN(1, 2)', 'IF x < 2 THEN y = 1'], 0],
  \ [['Sub Main()', 'End Sub'], 0],
  \ ]
let s:n = 0
for [s:text, s:ours] in s:detected
  let s:n += 1
  call writefile(s:text, s:dir . '/f' . s:n . '.bas')
  execute 'edit! ' . s:dir . '/f' . s:n . '.bas'
  call s:Check((&filetype ==# 'corvexbasic') == s:ours, string(s:text) . ' has filetype ' . &filetype)
endfor

" the detection knows every routine the library's files list in their heads
let s:ftdetect = join(readfile(g:root . '/editors/vim/ftdetect/corvexbasic.vim'), "\n")
for s:file in glob(g:root . '/lib/corvex/*.INC', 0, 1)
  for s:line in readfile(s:file)
    if s:line !~ '^;'
      break
    endif
    let s:at = 0
    while 1
      let s:name = matchstr(s:line, '\<\u[A-Z0-9]*\ze(', s:at)
      if s:name ==# ''
        break
      endif
      let s:at = matchend(s:line, '\<\u[A-Z0-9]*\ze(', s:at)
      call s:Check(s:ftdetect =~# '\<' . s:name . '\>', s:name . ' of ' . s:file . ' is not detected')
    endwhile
  endfor
endfor

" indent of the block statements
enew!
setlocal filetype=corvexbasic shiftwidth=2 expandtab
call setline(1, ['FOR I = 1 TO 3', 'IF I EQ 2 THEN', 'A=1', 'ELSE', 'A=2', 'ENDIF', 'NEXT'])
normal! gg=G
call s:Check(getline(1, '$') == ['FOR I = 1 TO 3', '  IF I EQ 2 THEN', '    A=1', '  ELSE', '    A=2', '  ENDIF', 'NEXT'],
  \ 'indent: ' . string(getline(1, '$')))

" :make puts the broken line in the quickfix list
call writefile(['A=1', 'B=2', 'C=)'], s:dir . '/broken.bas')
execute 'edit! ' . s:dir . '/broken.bas'
setlocal filetype=corvexbasic
execute 'cd ' . s:dir
let &l:makeprg = g:runner . ' --check %:S'
silent make!
let s:qf = getqflist()
call s:Check(len(s:qf) >= 1 && s:qf[0].lnum == 3 && s:qf[0].type ==? 'e' && s:qf[0].text =~# 'Digit expected'
  \ && bufname(s:qf[0].bufnr) =~# 'broken.bas$', 'quickfix: ' . string(s:qf))

" :make where no corvex-run is on PATH: the shell's word reaches the list as an error
setlocal filetype=corvexbasic
let s:path = $PATH
let s:shellpipe = &shellpipe
let $PATH = s:dir
set shellpipe=>%s\ 2>&1
silent make!
let $PATH = s:path
let &shellpipe = s:shellpipe
let s:qf = getqflist()
call s:Check(len(s:qf) == 1 && s:qf[0].valid && s:qf[0].type ==? 'e'
  \ && s:qf[0].text =~# 'corvex-run: .*not found$', 'no corvex-run: ' . string(s:qf))

" warnings reach the list as warnings, a hint joins its message, the shown line does not count
let s:lines = ["p.bas:2: error: '=' expected", '    2 | A = 5',
  \ "      = hint: no blank may stand before '=': A=5", 'p.bas:3: warning: IF without ENDIF',
  \ '    3 | IF X EQ 1', 'p.bas: warning: THEN without IF', 'corvex-run: a note of its own']
let s:qf = map(getqflist({'lines': s:lines, 'efm': &l:errorformat}).items,
  \ '[v:val.lnum, v:val.type, v:val.text]')
call s:Check(len(s:qf) == 3 && s:qf[0][0:1] == [2, 'E']
  \ && s:qf[0][2] =~# "^'=' expected\\_s*hint: no blank may stand before '=': A=5$"
  \ && s:qf[1:] == [[3, 'W', 'IF without ENDIF'], [0, 'W', 'THEN without IF']],
  \ 'errorformat: ' . string(s:qf))

call add(s:log, printf('%d passed, %d failed', s:passed, s:failed))
call writefile(s:log, g:result)
qall!
