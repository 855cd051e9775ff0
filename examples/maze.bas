REM A maze played with the arrow keys: walk the yellow square to the green way out on the right;
REM walls stop it, Escape gives up. On a desktop corvex-run shows the window and takes the
REM keyboard; headless, the key codes come from a file (left 176, down 177, up 178, right 179):
REM   corvex-run --keys-file examples/maze.keys --screen maze.png examples/maze.bas
INCLUDE WINDOW.INC
INCLUDE MEMORY.INC
INCLUDE RUNTIME.INC
REM 12 rows of 16 cells and a line end: the cell at X,Y is the byte at M+Y*17+X
M="################
#    #     #   #
# ## # ### # # #
#  #   #   # # #
## ##### ### # #
#      #     # #
# #### # ##### #
# #    #     # #
# # ######## # #
# #        #   #
# ######## ### E
################
"
X=1 Y=1 N=0
WINDOW(0,0,128,96,0x000000)
LABEL event
E=WAITEVENT()
IF E EQ 2 THEN
  K=GETKEY()
  IF K EQ 27 THEN
    PRINTSTR("Gave up after ") PRINTNUM(N) PRINTSTR(" moves.") NEWLINE()
    END
  ENDIF
  NX=X NY=Y
  IF K EQ 176 THEN NX=X-1 ENDIF
  IF K EQ 177 THEN NY=Y+1 ENDIF
  IF K EQ 178 THEN NY=Y-1 ENDIF
  IF K EQ 179 THEN NX=X+1 ENDIF
  IF PEEKB(M+NY*17+NX) NE 35 THEN
    REM a step changes X+Y by one; any other key leaves the square where it is
    IF NX+NY NE X+Y THEN N=N+1 ENDIF
    X=NX Y=NY
  ENDIF
ENDIF
REDRAWBEGIN()
FOR ROW = 0 TO 11
  FOR COL = 0 TO 15
    C=PEEKB(M+ROW*17+COL)
    IF C EQ 35 THEN RECT(COL*8,ROW*8,8,8,0x3050A0) ENDIF
    IF C EQ 32 THEN RECT(COL*8,ROW*8,8,8,0x000000) ENDIF
    IF C EQ 69 THEN RECT(COL*8,ROW*8,8,8,0x30C030) ENDIF
  NEXT
NEXT
RECT(X*8+1,Y*8+1,6,6,0xFFD020)
IF PEEKB(M+Y*17+X) EQ 69 THEN
  RECT(36,36,56,24,0x000000)
  TEXT(48,40,0xFFFFFF,"OUT!")
ENDIF
REDRAWEND()
IF PEEKB(M+Y*17+X) EQ 69 THEN
  PRINTSTR("Out of the maze in ") PRINTNUM(N) PRINTSTR(" moves.") NEWLINE()
  END
ENDIF
GOTO event
