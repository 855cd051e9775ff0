	mov eax,1
	mov dword [A],eax
_LC0:
	db "Compiled with CorvexBASIC Compiler",0
VAR_POOL_BEGIN:
dummy_variable: rd 1
A: rd 1
VAR_POOL_END:
