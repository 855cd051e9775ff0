REM A recursive function: N! for N from 0 to 12.
INCLUDE RUNTIME.INC
GOTO main

FUNCTION FACT(1)
  IF $1 LE 1 THEN
    $0=1
  ELSE
    $0=$1*FACT($1-1)
  ENDIF
END

LABEL main
FOR N = 0 TO 12
  PRINTNUM(N)
  PRINTSTR("! = ")
  PRINTNUM(FACT(N))
  NEWLINE()
NEXT
