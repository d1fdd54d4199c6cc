; SPDX-License-Identifier: MIT
;
; A .COM for the boot code's tests: the DOS services it answers besides
; function 4Ch. Function 09h writes a line and keeps every register but AL,
; which it sets to '$'; an unknown function changes nothing; and RET from
; the image ends it through the INT 20h at PSP:0000h, return code 0. A
; check that fails ends it at once with its own number as the return code.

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

%macro kept 1                           ; the first of five codes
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

        load
        mov ax, 0FF12h                  ; no DOS function
        int 21h
        expect ax, 0FF12h, 9
        kept 10

        ret                             ; to PSP:0000h, on the zero word at FFFEh

failed:
        mov ah, 4Ch
        int 21h

text      db "ASKED THROUGH INT 21H 09H", 0Dh, 0Ah, "$"
sp_before dw 0
