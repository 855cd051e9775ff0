REM Conway's Life in text: a glider on a 10x10 board that wraps at its edges, four generations.
INCLUDE RUNTIME.INC
INCLUDE MATH.INC
DIM BOARD(100)
DIM NEXTB(100)
BOARD[1]=1 BOARD[12]=1 BOARD[20]=1 BOARD[21]=1 BOARD[22]=1
FOR GEN = 0 TO 3
  PRINTSTR("generation ") PRINTNUM(GEN) NEWLINE()
  FOR Y = 0 TO 9
    FOR X = 0 TO 9
      IF BOARD[Y*10+X] EQ 1 THEN PRINTCHAR(35) ELSE PRINTCHAR(46) ENDIF
    NEXT
    NEWLINE()
  NEXT
  FOR Y = 0 TO 9
    FOR X = 0 TO 9
      N=0
      FOR OY = 9 TO 11
        FOR OX = 9 TO 11
          IF OY*10+OX NE 110 THEN
            N=N+BOARD[MODULO(Y+OY,10)*10+MODULO(X+OX,10)]
          ENDIF
        NEXT
      NEXT
      LIVE=0
      IF N EQ 3 THEN LIVE=1 ENDIF
      IF N EQ 2 THEN LIVE=BOARD[Y*10+X] ENDIF
      NEXTB[Y*10+X]=LIVE
    NEXT
  NEXT
  FOR I = 0 TO 99
    BOARD[I]=NEXTB[I]
  NEXT
NEXT
