" Indents the bodies of FOR, IF (and its ELSE), FUNCTION and ASMBEGIN by one shiftwidth.
if exists('b:did_indent')
  finish
endif
let b:did_indent = 1
setlocal indentexpr=CorvexBasicIndent(v:lnum)
setlocal indentkeys+=0=~next,0=~endif,0=~else,0=~end,0=ASMEND
setlocal nolisp autoindent

if exists('*CorvexBasicIndent')
  finish
endif

function! CorvexBasicIndent(lnum) abort
  let prev = prevnonblank(a:lnum - 1)
  if prev == 0
    return 0
  endif
  let ind = indent(prev)
  let before = getline(prev)
  if before =~? '^\s*\(FOR\|FUNCTION\|ELSE\|ASMBEGIN\)\>' || (before =~? '^\s*IF\>' && before !~? '\<ENDIF\>')
    let ind += shiftwidth()
  endif
  if getline(a:lnum) =~? '^\s*\(NEXT\|ENDIF\|ELSE\|END\)\>' || getline(a:lnum) =~# '^\s*ASMEND'
    let ind -= shiftwidth()
  endif
  return ind < 0 ? 0 : ind
endfunction
