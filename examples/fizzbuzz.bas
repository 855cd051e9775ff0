REM FizzBuzz from 1 to 20: MODULO from MATH.INC stands in for the missing MOD operator.
INCLUDE RUNTIME.INC
INCLUDE MATH.INC
FOR I = 1 TO 20
  IF MODULO(I,15) EQ 0 THEN
    PRINTSTR("FizzBuzz")
  ELSE
    IF MODULO(I,3) EQ 0 THEN
      PRINTSTR("Fizz")
    ELSE
      IF MODULO(I,5) EQ 0 THEN
        PRINTSTR("Buzz")
      ELSE
        PRINTNUM(I)
      ENDIF
    ENDIF
  ENDIF
  NEWLINE()
NEXT
