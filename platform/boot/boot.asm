; SPDX-License-Identifier: MIT
;
; Boot code for the alphamsg floppy: it stands in for DOS on a PC that has
; none. The BIOS loads the first sector at 0000:7C00h; that sector reads the
; rest of this code from the disk's further reserved sectors. Then it finds
; ALPHAMSG.COM in the FAT12 root directory, loads it as DOS loads a .COM
; and answers the few DOS calls such a program makes. When the program
; ends, its return code goes to the debug console (port E9h of QEMU and
; Bochs; on a real PC nothing listens there) and the PC restarts on a key.
;
; 8086 instructions only: an 8086 PC must get as far as the program's own
; word on what it needs.
;
; Memory while the program runs:
;   0000:0600h  the sector buffer: one sector, never across a 64 KiB DMA page,
;               above the BIOS's Print Screen status byte at 0500h
;   0000:7C00h  this code and its INT 20h and INT 21h handlers; its stack below
;   1000:0000h  the program's PSP, the image at 1000:0100h

        cpu 8086
        bits 16
        org 7C00h

PROGRAM_SEGMENT equ 1000h
SECTOR_BUFFER   equ 0600h
SECTOR_BYTES    equ 512
; The image must end below the zero word at FFFEh that RET pops.
COM_LIMIT       equ 0FFFEh - 100h
READ_TRIES      equ 4
DEBUG_PORT      equ 0E9h

; The BIOS parameter block, written into this sector by mformat.
bpb_bytes_per_sector    equ 7C0Bh       ; word
bpb_sectors_per_cluster equ 7C0Dh       ; byte
bpb_reserved_sectors    equ 7C0Eh       ; word
bpb_fat_count           equ 7C10h       ; byte
bpb_root_entries        equ 7C11h       ; word
bpb_total_sectors       equ 7C13h       ; word; 0 on disks larger than 32 MiB
bpb_sectors_per_fat     equ 7C16h       ; word
bpb_sectors_per_track   equ 7C18h       ; word
bpb_heads               equ 7C1Ah       ; word

start:
        jmp short main
        nop
        db "ALPHAMSG"                   ; the OEM name
        times 3Eh - ($ - $$) db 0       ; the rest of the BPB: mformat's

main:
        ; Some BIOSes enter at 07C0:0000h: make it 0000:7C00h, on a stack
        ; just below this code.
        cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 7C00h
        sti
        cld
        jmp 0:.normalised
.normalised:
        mov [drive], dl

        ; Every read divides by these: check them before the first.
        cmp word [bpb_bytes_per_sector], SECTOR_BYTES
        jne bad_disk
        mov ax, [bpb_sectors_per_track]
        dec ax
        cmp ax, 63                      ; 1 to 63 sectors a track
        jae bad_disk
        mov ax, [bpb_heads]
        dec ax
        cmp ax, 255                     ; 1 to 255 heads
        jae bad_disk
        cmp word [bpb_reserved_sectors], CODE_SECTORS
        jb bad_disk

        ; The rest of this code, straight into place after this sector.
        mov ax, 1
        mov bx, 7E00h
.reserved:
        cmp ax, CODE_SECTORS
        jae .loaded
        call read_sector
        inc ax
        add bx, SECTOR_BYTES
        jmp .reserved
.loaded:
        ; mformat writes only the first sector: on a disk made without the
        ; rest, something else stands here.
        cmp word [code_tail], CODE_TAIL
        jne bad_disk
        jmp load_program

; Reads sector AX (counted from 0) into ES:BX; keeps every register, and
; the direction flag clear, whatever the BIOS does with them.
; Floppy reads fail now and then (a motor still spinning up, a marginal
; sector): reset the drive and try again before giving up.
read_sector:
        push ax
        push bx
        push cx
        push dx
        push si
        push di
        push bp
        xor dx, dx
        div word [bpb_sectors_per_track]
        mov cx, dx
        inc cx                          ; CL: the sector, from 1
        xor dx, dx
        div word [bpb_heads]
        mov dh, dl                      ; DH: the head
        cmp ax, 1023                    ; as far as INT 13h reaches
        ja .failed
        mov ch, al                      ; CH: the cylinder's low 8 bits
        ror ah, 1
        ror ah, 1
        or cl, ah                       ; CL bits 6-7: its bits 8-9
        mov dl, [drive]
        mov si, READ_TRIES
.try:
        push bx
        mov ax, 0201h
        int 13h
        pop bx
        jnc .done
        xor ah, ah
        int 13h
        dec si
        jnz .try
.failed:
        mov si, msg_read_error
        jmp fail
.done:
        cld
        pop bp
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        pop ax
        ret

bad_disk:
        mov si, msg_bad_disk
; Shows the text at SI as a line of its own, on the screen and the debug
; console, then waits for a key and restarts the PC.
fail:
        mov dl, 1
        call print
        mov si, line_end
        call print
wait_key:
        xor ah, ah
        int 16h
        ; A warm start: the BIOS skips its memory test.
        mov word [0472h], 1234h
        jmp 0FFFFh:0000h

; Writes the text at SI to the screen, unless DL is 0, and to the debug
; console. The screen first: a test that reads it once the debug console
; has the line's end must find the line there. Changes AX, SI.
print:
        lodsb
        test al, al
        jz .done
        test dl, dl
        jz .debug
        call teletype
.debug:
        out DEBUG_PORT, al
        jmp print
.done:
        ret

; AL through the BIOS teletype, page 0. A BIOS may change any register
; here (some change BP when the screen scrolls): every one is kept.
teletype:
        push ax
        push bx
        push cx
        push dx
        push si
        push di
        push bp
        mov ah, 0Eh
        mov bx, 0007h
        int 10h
        cld
        pop bp
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        pop ax
        ret

; Sector AX into the sector buffer, unless it is there already.
read_buffered:
        cmp ax, [buffered]
        je .there
        push bx
        push es
        xor bx, bx
        mov es, bx
        mov bx, SECTOR_BUFFER
        call read_sector
        pop es
        pop bx
        mov [buffered], ax
.there:
        ret

; AX: a cluster; returns the next one in its chain. A FAT12 entry is a
; byte and a half, read a byte at a time: the two bytes may lie in
; different sectors. Changes BX, DL.
next_cluster:
        push cx
        mov cx, ax
        mov bx, ax
        shr bx, 1
        add bx, ax                      ; BX: the entry's offset in the FAT
        call fat_byte
        mov dl, al
        inc bx
        call fat_byte
        mov ah, al
        mov al, dl
        test cl, 1
        jz .even
        mov cl, 4
        shr ax, cl
.even:
        and ah, 0Fh
        pop cx
        ret

; BX: an offset in the first FAT; returns its byte in AL.
fat_byte:
        push bx
        mov al, bh
        shr al, 1
        xor ah, ah
        add ax, [fat_start]
        call read_buffered
        and bx, SECTOR_BYTES - 1
        mov al, [SECTOR_BUFFER + bx]
        pop bx
        ret

; INT 20h: the program ends with return code 0.
int20:
        xor al, al
        jmp program_end

; INT 21h: 09h writes a '$'-terminated text at DS:DX, 4Ch ends the program
; with AL as its return code; any other function returns untouched.
int21:
        cmp ah, 4Ch
        je program_end
        cmp ah, 09h
        jne .done
        sti
        cld                             ; IRET gives the caller its own back
        push si
        mov si, dx
.next:
        lodsb
        cmp al, '$'
        je .written
        call teletype
        jmp .next
.written:
        pop si                          ; all kept but AL, '$' as DOS leaves it
.done:
        iret

drive           db 0
buffered        dw 0FFFFh
msg_read_error  db "Disk read error", 0
msg_bad_disk    db "Bad FAT12 disk", 0
line_end        db 0Dh, 0Ah, 0

first_sector_end:
        times 510 - ($ - $$) db 0
        dw 0AA55h

; ---- The further reserved sectors --------------------------------------

; 8086 conditional jumps reach 127 bytes; this carries them further.
format_error:
        jmp bad_disk

load_program:
        ; Where the FAT, the root directory and the clusters begin.
        mov ax, [bpb_reserved_sectors]
        mov [fat_start], ax
        mov al, [bpb_fat_count]
        xor ah, ah
        mul word [bpb_sectors_per_fat]
        jc format_error
        add ax, [fat_start]
        jc format_error
        mov [root_start], ax
        mov bx, ax
        mov ax, [bpb_root_entries]
        add ax, 15                      ; 16 entries a sector
        jc format_error
        mov cl, 4
        shr ax, cl
        add ax, bx
        jc format_error
        mov [data_start], ax
        ; The highest cluster in the data area: a chain that points past
        ; it is broken. One that loops is only bounded by the file's size,
        ; as under DOS.
        mov cx, ax
        mov ax, [bpb_total_sectors]
        sub ax, cx
        jbe format_error
        mov cl, [bpb_sectors_per_cluster]
        xor ch, ch
        jcxz format_error
        xor dx, dx
        div cx
        inc ax
        cmp ax, 0FF7h                   ; from FF7h on, FAT12 marks bad and last clusters
        jae format_error
        mov [last_cluster], ax

        ; The root directory, a sector at a time, up to its first entry
        ; never used.
        mov ax, [root_start]
        mov dx, [bpb_root_entries]
.root_sector:
        call read_buffered
        mov di, SECTOR_BUFFER
.entry:
        test dx, dx
        jz not_found
        cmp byte [di], 0
        je not_found
        mov si, com_name
        mov cx, 11
        push di
        repe cmpsb
        pop di
        jne .other
        test byte [di + 11], 18h        ; a directory or the volume label
        jz found
.other:
        dec dx
        add di, 32
        cmp di, SECTOR_BUFFER + SECTOR_BYTES
        jb .entry
        inc ax
        jmp .root_sector

empty:
        mov si, msg_empty
        jmp fail_com
not_found:
        mov si, msg_not_found
        jmp fail_com
too_large:
        mov si, msg_too_large
; "ALPHAMSG.COM " and then the text at SI, as a line of its own.
fail_com:
        push si
        mov si, com_text
        mov dl, 1
        call print
        pop si
        jmp fail

found:
        cmp word [di + 30], 0
        jne too_large
        mov bp, [di + 28]               ; BP: bytes still to load
        cmp bp, COM_LIMIT
        ja too_large
        test bp, bp
        jz empty
        mov ax, [di + 26]               ; its first cluster

        ; All 64 KiB zeroed: what the program and the BIOS leave untouched
        ; shows a test how much stack they used.
        mov bx, PROGRAM_SEGMENT
        mov es, bx
        push ax
        xor di, di
        xor ax, ax
        mov cx, 8000h
        rep stosw
        pop ax
        mov di, 100h

.cluster:
        cmp ax, 2
        jb format_error
        cmp ax, [last_cluster]
        ja format_error
        push ax
        sub ax, 2
        mov cl, [bpb_sectors_per_cluster]
        xor ch, ch
        mul cx
        add ax, [data_start]
.sector:
        call read_buffered
        ; Through the buffer, so that the last sector brings only the
        ; file's own bytes and nothing lands past the segment.
        push cx
        mov cx, SECTOR_BYTES
        cmp bp, cx
        jae .whole
        mov cx, bp
.whole:
        sub bp, cx
        mov si, SECTOR_BUFFER
        rep movsb
        pop cx
        jz .loaded                      ; from the SUB: nothing left to load
        inc ax
        loop .sector
        pop ax
        call next_cluster
        jmp .cluster
.loaded:
        pop ax

        ; The PSP, as far as a .COM relies on it.
        mov word [es:0], 20CDh          ; INT 20h, where RET from the image lands
        int 12h                         ; KiB of conventional memory
        mov cl, 6
        shl ax, cl
        mov [es:2], ax                  ; the segment just past the program's memory
        mov byte [es:81h], 0Dh          ; an empty command tail: length 0, then CR

        cli
        mov word [20h * 4], int20
        mov [20h * 4 + 2], ds
        mov word [21h * 4], int21
        mov [21h * 4 + 2], ds
        mov ax, es
        mov ds, ax
        mov ss, ax
        mov sp, 0FFFEh                  ; on the zero word, so RET reaches INT 20h
        sti
        xor ax, ax                      ; both FCB drives valid
        jmp PROGRAM_SEGMENT:0100h

; AL: the return code. On the debug console only: the screen stays as the
; program left it.
program_end:
        cli
        xor bx, bx
        mov ss, bx
        mov sp, 7C00h
        mov ds, bx
        sti
        cld
        xor ah, ah
        push ax
        mov si, msg_return_code
        xor dl, dl
        call print
        pop ax
        mov bx, 10
        xor cx, cx
.divide:
        xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .divide
.digit:
        pop ax
        add al, '0'
        out DEBUG_PORT, al
        loop .digit
        mov al, 0Ah
        out DEBUG_PORT, al
        jmp wait_key

com_name        db "ALPHAMSG", "COM"
com_text        db "ALPHAMSG.COM ", 0
msg_not_found   db "not found", 0
msg_too_large   db "is too large", 0
msg_empty       db "is empty", 0
msg_return_code db "return code ", 0

fat_start       dw 0
root_start      dw 0
data_start      dw 0
last_cluster    dw 0

code_end:

; The last word of the last sector: present only if every sector is.
CODE_TAIL       equ 0B007h
CODE_SECTORS    equ ($ - $$ + 2 + SECTOR_BYTES - 1) / SECTOR_BYTES
        times CODE_SECTORS * SECTOR_BYTES - 2 - ($ - $$) db 0
code_tail       dw CODE_TAIL
