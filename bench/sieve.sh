# The examples' sieve over a range of its own, for the bench scripts that source this file:
#   write_sieve FILE SIZE   writes the program that counts the primes below SIZE
write_sieve() {
    cat >"$1" <<BAS
DIM SIEVE($2)
C=0
FOR I = 2 TO $(($2 - 1))
  IF SIEVE[I] EQ 0 THEN
    C=C+1
    J=I+I
    LABEL mark
    IF J LW $2 THEN
      SIEVE[J]=1
      J=J+I
      GOTO mark
    ENDIF
  ENDIF
NEXT
BAS
}
