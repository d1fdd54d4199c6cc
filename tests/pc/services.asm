; SPDX-License-Identifier: MIT
;
; A .COM for the boot code's tests: the DOS services it answers besides
; function 4Ch, and the PSP it builds. Function 09h writes a line and keeps
; every register but AL, which it sets to '$'; CALL 5 with CL=09h does the
; same through the CP/M-style entry; a function the boot code does not know
; fails with AX=0001h and the carry set (so function 30h reads as DOS 1);
; the PSP's environment, far call at 5 and FCBs are as DOS makes them. It
; ends through function 00h, or with -DEND_BY_RET through RET to the
; INT 20h at PSP:0000h: return code 0 either way. A check that fails ends
; it at once with its own number as the return code.

        cpu 8086
        org 100h

%macro expect 3                         ; what, its value, the code if not
        cmp %1, %2
        je %%kept
        mov al, %3
        jmp failed
%%kept:
%endmacro

%macro load 0
        mov bx, 1111h
        mov cx, 2222h
        mov dx, text
        mov si, 4444h
        mov di, 5555h
        mov bp, 6666h
        mov [sp_before], sp
%endmacro

%macro kept 1                           ; the first of seven codes
        expect bx, 1111h, %1
        expect cx, 2222h, %1 + 1
        expect dx, text, %1 + 2
        expect si, 4444h, %1 + 3
        expect di, 5555h, %1 + 4
        expect bp, 6666h, %1 + 5
        expect sp, [sp_before], %1 + 6
%endmacro

        load
        mov ah, 09h
        int 21h
        expect ax, 0900h + '$', 1
        kept 2

        ; Unknown functions, the carry clear and set before: each fails.
        load
        clc
        mov ax, 3D00h                   ; open a file
        int 21h
        jc .open_failed
        mov al, 9
        jmp failed
.open_failed:
        expect ax, 0001h, 10
        kept 11

        load
        stc
        mov ax, 30FFh                   ; the DOS version: 1.0
        int 21h
        jc .version_failed
        mov al, 18
        jmp failed
.version_failed:
        expect ax, 0001h, 19
        kept 20

        ; The CP/M-style entry: the function in CL, the text at DS:DX.
        load
        mov cl, 09h
        mov dx, text_cpm
        call 5
        expect bx, 1111h, 27
        expect dx, text_cpm, 28
        expect si, 4444h, 29
        expect di, 5555h, 30
        expect bp, 6666h, 31
        expect sp, [sp_before], 32

        ; The PSP: a far call at 5, an environment with no variables, two
        ; blank FCBs on drive 0.
        expect byte [5], 9Ah, 40
        mov ax, [2Ch]
        test ax, ax
        jnz .environment
        mov al, 41
        jmp failed
.environment:
        mov es, ax
        expect byte [es:0], 0, 42
        mov si, 5Ch
        mov cx, 2
.fcb:
        lodsb
        expect al, 0, 43
        push cx
        mov cx, 11
.name:
        lodsb
        expect al, ' ', 44
        loop .name
        pop cx
        mov si, 6Ch
        loop .fcb

%ifdef END_BY_RET
        ret                             ; to PSP:0000h, on the zero word at FFFEh
%else
        mov ah, 00h
        int 21h
        mov al, 50                      ; function 00h came back
%endif

failed:
        mov ah, 4Ch
        int 21h

text      db "ASKED THROUGH INT 21H 09H", 0Dh, 0Ah, "$"
text_cpm  db "ASKED THROUGH CALL 5", 0Dh, 0Ah, "$"
sp_before dw 0
