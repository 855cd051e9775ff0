REM The Mandelbrot set in a 64x48 window, in fixed point: numbers are scaled by 4096, and the
REM sign of a product is kept by hand, since every value is unsigned.
INCLUDE WINDOW.INC
GOTO main

REM FIXMUL(a,b): the fixed-point product of two signed numbers (two's complement)
FUNCTION FIXMUL(2)
  S=0
  A=$1 IF A BG 2147483647 THEN A=0-A S=1-S ENDIF
  B=$2 IF B BG 2147483647 THEN B=0-B S=1-S ENDIF
  R=A*B/4096
  IF S EQ 1 THEN R=0-R ENDIF
  $0=R
END

LABEL main
WINDOW(0,0,64,48,0x000000)
E=WAITEVENT()
REDRAWBEGIN()
FOR PY = 0 TO 47
  FOR PX = 0 TO 63
    CR=PX*192-8192
    CI=PY*192-4608
    ZR=0 ZI=0 K=0
    LABEL iterate
    ZR2=FIXMUL(ZR,ZR) ZI2=FIXMUL(ZI,ZI)
    IF ZR2+ZI2 LW 16384 THEN
      IF K LW 24 THEN
        T=ZR2-ZI2+CR
        ZI=FIXMUL(2*ZR,ZI)+CI
        ZR=T
        K=K+1
        GOTO iterate
      ENDIF
    ENDIF
    IF K EQ 24 THEN
      PIXEL(PX,PY,0x000000)
    ELSE
      PIXEL(PX,PY,K*0x0A0408+0x101060)
    ENDIF
  NEXT
NEXT
REDRAWEND()
E=WAITEVENT()
