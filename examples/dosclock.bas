REM A DOS program: a countdown that waits a second between numbers with DELAY, which reads the
REM DOS clock. Built with -fdos-app (see dosclock.flags); line ends are CR LF.
INCLUDE RUNTIME.INC
INCLUDE TIME.INC
FOR I = 0 TO 4
  PRINTNUM(5-I)
  NEWLINE()
  DELAY(100)
NEXT
PRINTSTR("lift-off")
NEWLINE()
