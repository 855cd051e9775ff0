REM Built with -fequ-vars (see equvars.flags): variables are fixed offsets from VAR_POOL_BEGIN,
REM so assembly can walk them as an array. Fibonacci numbers kept in A, B and C.
INCLUDE RUNTIME.INC
A=0 B=1 C=0
FOR I = 1 TO 10
  C=A+B A=B B=C
  PRINTNUM(A) PRINTCHAR(32)
NEXT
NEWLINE()
ASMBEGIN
	mov eax,dword [VAR_POOL_BEGIN+4]
	mov dword [FIRST],eax
ASMEND
PRINTSTR("the first variable after dummy_variable holds ") PRINTNUM(FIRST)
NEWLINE()
