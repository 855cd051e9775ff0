REM Bubble sort of the numbers read from the input (up to 100 of them), printed in order.
INCLUDE RUNTIME.INC
INCLUDE INPUT.INC
DIM V(100)
N=0
LABEL read
X=READNUM()
IF ATEOF() EQ 0 THEN
  V[N]=X
  N=N+1
  IF N LW 100 THEN
    GOTO read
  ENDIF
ENDIF
IF X NE 4294967295 THEN
  IF N LW 100 THEN
    V[N]=X
    N=N+1
  ENDIF
ENDIF
FOR I = 1 TO N-1
  FOR J = 0 TO N-1-I
    IF V[J] BG V[J+1] THEN
      T=V[J]
      V[J]=V[J+1]
      V[J+1]=T
    ENDIF
  NEXT
NEXT
FOR I = 0 TO N-1
  PRINTNUM(V[I])
  NEWLINE()
NEXT
