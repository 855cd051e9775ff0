" A .bas file is CorvexBASIC when it uses the dialect's own markers (INCLUDE, ASMBEGIN, a $n
" parameter store), or when it shows the dialect's ways (an IF with a comparison word, ENDIF or
" NEXT alone on a line, a call of a library routine) and none of another BASIC's (numbered
" lines, PRINT, NEXT with its variable, END IF, an IF that compares with a symbol). Other
" BASICs keep their .bas files; the user can always set the filetype.
let s:own = '\c^\s*\(INCLUDE\s\+\w\+\(\.\w\+\)\=\s*$\|ASMBEGIN\>\)\|\$[0-9]\+='
" the library's routines, as its files list them (the editor tests hold this list to lib/)
let s:routines = 'PRINTNUM\|PRINTSTR\|PRINTCHAR\|NEWLINE\|READCHAR\|READNUM\|ATEOF\|PRINTINT\|'
  \ . 'PRINTHEX\|PRINTPAD\|MODULO\|BAND\|BOR\|BXOR\|SHIFTL\|SHIFTR\|MIN\|MAX\|SEED\|RANDOM\|'
  \ . 'PEEK\|POKE\|PEEKB\|POKEB\|STRCOMP\|TIME\|DELAY\|WINDOW\|PIXEL\|RECT\|LINE\|TEXT\|REDRAWBEGIN\|'
  \ . 'REDRAWEND\|WAITEVENT\|GETKEY'
let s:ways = '\c\<IF\s\+\S\+\s\+\(EQ\|NE\|BG\|LW\|BE\|LE\)\w*\>\|^\s*\(ENDIF\|NEXT\)\s*$\|'
  \ . '\<\(' . s:routines . '\)('
let s:theirs = '\c^\s*\d\+\s\|\<PRINT\>\|\<NEXT\s\+\a\|\<END\s\+IF\>\|\<IF\s\+[^ \t=<>]\+\s*[=<>!]'

function! s:DetectCorvexBasic() abort
  let lines = getline(1, min([line('$'), 200]))
  if match(lines, s:own) >= 0
    set filetype=corvexbasic " over the generic BASIC that .bas gets first
    return
  endif
  call filter(lines, 'v:val !~? "^\\s*REM\\>"') " a comment may name anything
  if match(lines, s:theirs) < 0 && match(lines, s:ways) >= 0
    set filetype=corvexbasic
  endif
endfunction
autocmd BufRead,BufNewFile *.bas call s:DetectCorvexBasic()
