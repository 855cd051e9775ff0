REM A window program: a bar chart of the numbers read from the input, drawn into a 64x48 window.
REM Run it with: corvex-run --screen chart.png examples/barchart.bas < examples/barchart.in
INCLUDE WINDOW.INC
INCLUDE INPUT.INC
DIM V(8)
N=0
LABEL read
X=READNUM()
IF X NE 4294967295 THEN
  IF N LW 8 THEN
    V[N]=X
    N=N+1
    GOTO read
  ENDIF
ENDIF
WINDOW(0,0,64,48,0xFFFFFF)
E=WAITEVENT()
REDRAWBEGIN()
LINE(2,45,61,45,0x000000)
REM from 1 to N, not from 0 to N-1: with no input N-1 would be 4294967295
FOR I = 1 TO N
  H=V[I-1]
  IF H BG 40 THEN H=40 ENDIF
  RECT(I*7-3,45-H,5,H,0x2060C0+I*0x100000)
NEXT
REDRAWEND()
E=WAITEVENT()
