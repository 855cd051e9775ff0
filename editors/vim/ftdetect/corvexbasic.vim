" A .bas file is CorvexBASIC when it uses the dialect's own markers (INCLUDE, ASMBEGIN, a $n
" parameter store), or when the user sets the filetype; other BASICs keep their .bas files.
function! s:DetectCorvexBasic() abort
  for line in getline(1, min([line('$'), 200]))
    if line =~? '^\s*\(INCLUDE\s\+\w\+\(\.\w\+\)\=\s*$\|ASMBEGIN\>\)' || line =~ '\$[0-9]\+='
      set filetype=corvexbasic " over the generic BASIC that .bas gets first
      return
    endif
  endfor
endfunction
autocmd BufRead,BufNewFile *.bas call s:DetectCorvexBasic()
