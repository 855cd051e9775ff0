REM The primes below 100, by the sieve of Eratosthenes.
INCLUDE RUNTIME.INC
DIM SIEVE(100)
FOR I = 2 TO 99
  IF SIEVE[I] EQ 0 THEN
    PRINTNUM(I)
    PRINTCHAR(32)
    J=I*I
    LABEL mark
    IF J LW 100 THEN
      SIEVE[J]=1
      J=J+I
      GOTO mark
    ENDIF
  ENDIF
NEXT
NEWLINE()
