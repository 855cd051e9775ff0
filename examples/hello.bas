REM The first program: a greeting on the console.
INCLUDE RUNTIME.INC
PRINTSTR("Hello, world!")
NEWLINE()
