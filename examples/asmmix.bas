REM Inline assembly mixed with BASIC: a population count with the CPU's own bit test, and the
REM variables shared by name (upper case in the assembly).
INCLUDE RUNTIME.INC
FOR N = 0 TO 8
  X=N*N+N
  ASMBEGIN
	mov eax,dword [X]
	xor ecx,ecx
POPCOUNT_loop:
	test eax,eax
	jz POPCOUNT_done
	lea edx,[eax-1]
	and eax,edx
	inc ecx
	jmp POPCOUNT_loop
POPCOUNT_done:
	mov dword [NBITS],ecx
  ASMEND
  PRINTNUM(X) PRINTSTR(" has ") PRINTNUM(NBITS) PRINTSTR(" bits set")
  NEWLINE()
NEXT
