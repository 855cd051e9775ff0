REM The Towers of Hanoi with three discs: a recursive FUNCTION whose parameters are its state.
INCLUDE RUNTIME.INC
GOTO main

REM MOVE(n, from, to, via) moves n discs from peg "from" to peg "to"
FUNCTION MOVE(4)
  IF $1 BG 0 THEN
    MOVE($1-1,$2,$4,$3)
    PRINTSTR("disc ") PRINTNUM($1) PRINTSTR(": ") PRINTNUM($2) PRINTSTR(" -> ") PRINTNUM($3)
    NEWLINE()
    MOVE($1-1,$4,$3,$2)
  ENDIF
END

LABEL main
MOVE(3,1,3,2)
