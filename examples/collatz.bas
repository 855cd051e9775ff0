REM The length of the Collatz sequence from each start value to 1, for 1 to 12.
INCLUDE RUNTIME.INC
INCLUDE FORMAT.INC
INCLUDE MATH.INC
FOR N = 1 TO 12
  X=N
  STEPS=0
  LABEL step
  IF X NE 1 THEN
    IF BAND(X,1) EQ 0 THEN
      X=X/2
    ELSE
      X=3*X+1
    ENDIF
    STEPS=STEPS+1
    GOTO step
  ENDIF
  PRINTPAD(N,3) PRINTSTR(": ") PRINTNUM(STEPS)
  NEWLINE()
NEXT
