REM Adds the numbers from 1 to 10 in a loop.
S=0
FOR I = 1 TO 10
  S=S+I
NEXT
