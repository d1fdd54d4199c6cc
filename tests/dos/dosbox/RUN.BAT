@ECHO OFF
REM SPDX-License-Identifier: MIT
REM RUN.BAT PROGRAM TOP or LAST: runs PROGRAM from the top of a cleared
REM screen or from its last row, then saves the screen and the ERRORLEVEL.
CLS
IF "%2"=="LAST" TYPE LINES.TXT
%1
IF ERRORLEVEL 1 GOTO NONZERO
SCRSAVE.COM
ECHO 0>ERRLEVEL.TXT
GOTO END
:NONZERO
SCRSAVE.COM
ECHO NOT 0>ERRLEVEL.TXT
:END
