REM Conway's Life in a window: a glider in 16x12 cells of 4 pixels, one generation a key press
REM (an event script gives the keys off the target). Run it with:
REM   corvex-run --keys "    " --screen life.png examples/lifewin.bas
INCLUDE WINDOW.INC
INCLUDE MATH.INC
DIM B(192)
DIM NB(192)
B[1]=1 B[18]=1 B[32]=1 B[33]=1 B[34]=1
WINDOW(0,0,64,48,0x000000)
LABEL event
E=WAITEVENT()
IF E EQ 2 THEN
  K=GETKEY()
  FOR Y = 0 TO 11
    FOR X = 0 TO 15
      N=0
      FOR OY = 11 TO 13
        FOR OX = 15 TO 17
          IF OY*16+OX NE 223 THEN
            N=N+B[MODULO(Y+OY,12)*16+MODULO(X+OX,16)]
          ENDIF
        NEXT
      NEXT
      L=0
      IF N EQ 3 THEN L=1 ENDIF
      IF N EQ 2 THEN L=B[Y*16+X] ENDIF
      NB[Y*16+X]=L
    NEXT
  NEXT
  FOR I = 0 TO 191 B[I]=NB[I] NEXT
ENDIF
REDRAWBEGIN()
RECT(0,0,64,48,0x000000)
FOR Y = 0 TO 11
  FOR X = 0 TO 15
    IF B[Y*16+X] EQ 1 THEN RECT(X*4,Y*4,3,3,0x40FF40) ENDIF
  NEXT
NEXT
REDRAWEND()
GOTO event
