" Vim syntax for CorvexBASIC: keywords in any case, REM comments, strings over lines, $n
" parameters, the six comparison words (two letters count), labels and function names, and the
" ASMBEGIN ... ASMEND region of raw assembly (ASMEND counts in upper case only).
if exists('b:current_syntax')
  finish
endif
syntax case ignore

syntax keyword corvexConditional IF THEN ELSE ENDIF
syntax keyword corvexRepeat FOR TO NEXT
syntax keyword corvexStatement END EXIT RETURN HALT ENDS DIM
syntax keyword corvexReserved DOWNTO WHILE WEND
syntax match corvexNumber '\<[0-9]\+\>'
syntax match corvexNumber '\<0x\x\+\>'
syntax match corvexParameter '\$[0-9]\+'
syntax match corvexCall '\<\h\w*\ze('
syntax match corvexArray '\<\h\w*\ze\['
syntax match corvexJump '\<\(LABEL\|GOTO\|GOSUB\)\>' nextgroup=corvexLabel skipwhite
syntax match corvexLabel '\<\h\w*\>' contained
syntax match corvexFunctionWord '\<FUNCTION\>' nextgroup=corvexFunction skipwhite
syntax match corvexFunction '\<\h\w*\>' contained
syntax match corvexIncludeWord '\<INCLUDE\>' nextgroup=corvexIncludeFile skipwhite
syntax match corvexIncludeFile '\<\h\w*\(\.\h\w*\)\=' contained
" IF left WORD: the word after the first operand
syntax match corvexComparison '\(\<IF\s\+\S\+\s\+\)\@<=\(EQ\|NE\|BG\|LW\|BE\|LE\)\w*'
syntax region corvexString start='"' end='"'
syntax match corvexComment '\<REM\>.*$'
syntax case match
syntax region corvexAsm matchgroup=corvexAsmKeyword start='\c\<ASMBEGIN\>' end='ASMEND'
" a string or an ASMBEGIN block may span any number of lines, and programs are short
syntax sync fromstart

highlight default link corvexConditional Conditional
highlight default link corvexRepeat Repeat
highlight default link corvexStatement Statement
highlight default link corvexReserved Error
highlight default link corvexNumber Number
highlight default link corvexParameter Identifier
highlight default link corvexCall Function
highlight default link corvexArray Identifier
highlight default link corvexJump Statement
highlight default link corvexLabel Label
highlight default link corvexFunctionWord Statement
highlight default link corvexFunction Function
highlight default link corvexIncludeWord Include
highlight default link corvexIncludeFile String
highlight default link corvexComparison Operator
highlight default link corvexString String
highlight default link corvexComment Comment
highlight default link corvexAsmKeyword PreProc
highlight default link corvexAsm Special

let b:current_syntax = 'corvexbasic'
