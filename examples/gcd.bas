REM The greatest common divisor of pairs of numbers read from the input, by Euclid's algorithm.
INCLUDE RUNTIME.INC
INCLUDE INPUT.INC
INCLUDE MATH.INC
GOTO main

FUNCTION GCD(2)
  LABEL again
  IF $2 NE 0 THEN
    T=MODULO($1,$2)
    $1=$2
    $2=T
    GOTO again
  ENDIF
  $0=$1
END

LABEL main
A=READNUM()
LABEL next
IF ATEOF() EQ 0 THEN
  B=READNUM()
  PRINTSTR("gcd(") PRINTNUM(A) PRINTSTR(", ") PRINTNUM(B) PRINTSTR(") = ")
  PRINTNUM(GCD(A,B))
  NEWLINE()
  A=READNUM()
  GOTO next
ENDIF
