REM A number-guessing game driven by input: the secret comes from a seeded RANDOM, each guess
REM is read with READNUM and answered with higher or lower.
INCLUDE RUNTIME.INC
INCLUDE INPUT.INC
INCLUDE MATH.INC
SEED(2026)
SECRET=RANDOM(100)+1
TRIES=0
PRINTSTR("Guess my number (1 to 100).")
NEWLINE()
LABEL ask
PRINTSTR("> ")
G=READNUM()
IF ATEOF() EQ 1 THEN
  IF G EQ 4294967295 THEN
    PRINTSTR("Out of guesses.")
    NEWLINE()
    END
  ENDIF
ENDIF
TRIES=TRIES+1
IF G LW SECRET THEN
  PRINTSTR("higher")
  NEWLINE()
  GOTO ask
ENDIF
IF G BG SECRET THEN
  PRINTSTR("lower")
  NEWLINE()
  GOTO ask
ENDIF
PRINTSTR("Right, in ") PRINTNUM(TRIES) PRINTSTR(" tries.")
NEWLINE()
