; SPDX-License-Identifier: MIT
;
; A test-only first stage, for sector 0 of a test copy of the floppy: it
; sets the screen up the same way on every BIOS (cleared, the cursor on row
; CURSOR_ROW), then starts the floppy's own boot sector, which the test copy
; keeps in its last sector, as the BIOS would have: at 0000:7C00h, with DL
; the drive it booted from.
;
;   nasm -f bin -DCURSOR_ROW=24 -o STUB stub.asm

        cpu 8086
        bits 16
        org 0600h

%ifndef CURSOR_ROW
%error "CURSOR_ROW: the row the cursor starts on"
%endif
; The last sector of a 1.44 MB floppy: cylinder 79, head 1, sector 18.
SPARE_CYLINDER  equ 79
SPARE_HEAD      equ 1
SPARE_SECTOR    equ 18

start:
        jmp short move
        nop
        times 3Eh - ($ - $$) db 0       ; the test copy keeps the disk's BPB here

move:
        ; Out of the way of the boot sector that is to come.
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 7C00h                   ; below where the boot sector goes
        sti
        cld
        mov si, 7C00h
        mov di, 0600h
        mov cx, 256
        rep movsw
        jmp 0:moved
moved:
        push dx
        mov ax, 0003h                   ; 80x25 text, which clears the screen
        int 10h
        mov ah, 02h
        xor bh, bh
        mov dx, CURSOR_ROW * 100h       ; column 0
        int 10h
        pop dx

        mov si, 4                       ; tries
.read:
        mov ax, 0201h
        mov bx, 7C00h
        mov cx, SPARE_CYLINDER * 100h + SPARE_SECTOR
        mov dh, SPARE_HEAD
        int 13h
        jnc .start
        xor ah, ah
        int 13h
        dec si
        jnz .read
        ; Nothing to start: say so where the test looks for the end.
        mov si, no_boot_sector
.say:
        lodsb
        out 0E9h, al
        cmp al, 0Ah
        jne .say
.stop:
        hlt
        jmp .stop
.start:
        jmp 0:7C00h

no_boot_sector  db "first stage: no boot sector to start", 0Ah

        times 510 - ($ - $$) db 0
        dw 0AA55h
