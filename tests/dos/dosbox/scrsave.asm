; SPDX-License-Identifier: MIT
; SCRSAVE.COM: saves what a DOS screen shows, for a test to read back.
; SCREEN.BIN gets the cursor of page 0 (column, then row: one byte each)
; and then the 80x25 text cells at B800h:0000h (character, attribute).
; Ends with return code 0, or 1 if the file cannot be written.

        org 100h

        mov ah, 03h             ; cursor position of page 0
        xor bh, bh
        int 10h
        mov [cursor], dx        ; DL column, DH row

        mov ah, 3Ch             ; create the file
        xor cx, cx
        mov dx, file_name
        int 21h
        jc failed
        mov bx, ax

        mov ah, 40h             ; the cursor
        mov cx, 2
        mov dx, cursor
        int 21h
        jc failed

        push ds                 ; the screen, straight from video memory
        mov ax, 0B800h
        mov ds, ax
        xor dx, dx
        mov cx, 80 * 25 * 2
        mov ah, 40h
        int 21h
        pop ds
        jc failed

        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h

failed: mov ax, 4C01h
        int 21h

file_name db "SCREEN.BIN", 0
cursor    dw 0
