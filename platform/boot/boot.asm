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
; The same image boots as a floppy and, written to a USB stick or attached
; as a hard disk, as drive 80h or above: the BIOS then reads it with a
; geometry of its own, not the floppy's in the BPB. There sectors are read
; by LBA where the INT 13h extensions are, else with the geometry the BIOS
; reports.
;
; 8086 instructions only: an 8086 PC must get as far as the program's own
; word on what it needs.
;
; Memory while the program runs (and nothing else is written):
;   0000:0600h  the sector buffer: one sector, never across a 64 KiB DMA page,
;               above the BIOS's Print Screen status byte at 0500h; before
;               the first read, function 48h's answer
;   0000:0800h  the first FAT, as far as the disk's clusters need it (12
;               sectors at most)
;   0000:2000h  the program's environment: empty
;   0000:7C00h  this code and its INT 20h and INT 21h handlers; its stack below,
;               which holds the clusters of the program loaded so far (a .COM
;               spans 128 at most)
;   1000:0000h  the program's PSP, the image at 1000:0100h

        cpu 8086
        bits 16
        org 7C00h

PROGRAM_SEGMENT equ 1000h
PROGRAM_KIB     equ (PROGRAM_SEGMENT + 1000h) / 64 ; memory up to the segment's end
SECTOR_BUFFER   equ 0600h
FAT_COPY        equ 0800h
ENVIRONMENT     equ 2000h
SECTOR_BYTES    equ 512
CODE_SECTORS    equ 2
; The image must end below the zero word at FFFEh that RET pops.
COM_LIMIT       equ 0FFFEh - 100h
; The 16-bit sum of the second sector's words, which nasm cannot take of
; its own output: the build assembles this once to work it out, then again
; with it (assemble.cmake).
%ifndef CODE_SUM
  %error "CODE_SUM, the second sector's sum, is not given"
%endif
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
        ; just below this code. ES and the direction flag are set before
        ; anything uses them: ES at .geometry_known, the flag by the first
        ; read.
        cli
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 7C00h
        sti
        jmp 0:.normalised
.normalised:
        mov [read_sector.drive + 1], dl ; into the code: no room for a variable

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

        ; A hard disk or a USB stick: not the floppy's geometry.
        test dl, dl
        jns .geometry_known
        mov ah, 41h
        mov bx, 55AAh
        int 13h                         ; DH changes, DL stays
        jc .bios_geometry
        cmp bx, 0AA55h
        jne .bios_geometry
        shr cl, 1                       ; the packet functions, 42h and 48h among them
        jnc .bios_geometry
        ; The disk's own sector size, which must be the BPB's: a larger one
        ; would overflow the sector buffer. The answer goes into that
        ; buffer, whose size the BIOS is told; without one, read by CHS.
        mov ah, 48h
        mov si, SECTOR_BUFFER
        mov word [si], SECTOR_BYTES
        int 13h
        jc .bios_geometry
        cmp word [si + 18h], SECTOR_BYTES
        jne bad_disk
        mov byte [read_sector.path + 1], 0 ; read by LBA from now on
        ; The geometry too, which then goes unused.
        ; By CHS the BIOS must read with the geometry it reports. SeaBIOS on
        ; a QEMU USB stick of a floppy's size does not: it reads with 90
        ; sectors a track (2,880 over 2 cylinders of 16 heads) and reports
        ; 26, what CL's 6 bits keep of 90, so that past a track's 26th
        ; sector another one comes. It always has the extensions, though.
.bios_geometry:
        mov ah, 08h
        int 13h
        jc .geometry_known              ; then the BPB's is all there is
        inc dh                          ; heads, from 1
        jz .geometry_known
        and cl, 3Fh                     ; sectors a track
        jz .geometry_known
        ; Over the BPB's, whose high bytes are 0: checked above.
        mov [bpb_sectors_per_track], cl
        mov [bpb_heads], dh
.geometry_known:
        push ds                         ; function 08h may change ES
        pop es

        ; The rest of this code, straight into place after this sector,
        ; and only if it is this code whole: mformat writes only the first
        ; sector, and a disk made without the rest, or damaged there, holds
        ; something else. The sum of its words and -CODE_SUM comes to 0.
        mov ax, 1
        mov bx, 7E00h
        call read_sector
        mov si, bx
        mov dx, -CODE_SUM & 0FFFFh
        mov cx, SECTOR_BYTES / 2
.sum:
        lodsw
        add dx, ax
        loop .sum                       ; the flags stay the last ADD's
        jnz bad_disk
        jmp load_program                ; with DX 0

bad_disk:
        mov si, msg_bad_disk
; Shows the text at SI as a line of its own, on the screen and the debug
; console, then waits for a key and restarts the PC.
fail:
        call show
        mov si, line_end
        call print
wait_key:
        xor ah, ah
        int 16h
        ; A warm start: the BIOS skips its memory test.
        mov word [0472h], 1234h
        jmp 0FFFFh:0000h

; Sector AX into the sector buffer.
read_buffered:
        mov bx, SECTOR_BUFFER
; Reads sector AX (counted from 0) into 0000:BX; keeps every register, and
; the direction flag clear, whatever the BIOS does with them.
; Reads fail now and then (a floppy motor still spinning up, a marginal
; sector on a stick or a disk): reset the drive and try again before giving
; up. Function 42h writes back how many sectors it moved, 0 after a
; failure, so the packet's count is set again for each try, and a read
; that moved nothing has failed.
read_sector:
        push ax
        push bx
        push cx
        push dx
        push si
        push di
        push bp
        push es
        push ds                         ; 0
        pop es
        mov di, READ_TRIES
.try:
        push ax
        push bx
        mov si, packet
        mov byte [si + 2], 1            ; the count; function 02h leaves it
.path:
        jmp short .chs                  ; made a jump to the next line for LBA
        mov [si + 4], bx                ; the buffer
        mov [si + 8], ax                ; the sector
        mov ah, 42h
        jmp .read
.chs:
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
        mov ax, 0201h
.read:
.drive:
        mov dl, 0                       ; the boot drive, put here at the start
        int 13h
        jc .error
        dec byte [packet + 2]           ; 0 if the one sector came
        jz .done
.error:
        xor ah, ah
        int 13h
        pop bx
        pop ax
        dec di
        jnz .try
.failed:
        mov si, msg_read_error
        jmp fail
.done:
        pop bx
        pop ax
; The end of every BIOS call: the registers and the direction flag back.
bios_done:
        cld
        pop es
        pop bp
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        pop ax
bios_return:
        ret

; Writes the text at SI to the screen and the debug console; print does
; so on the screen only if DL is not 0. The screen first: a test that
; reads it once the debug console has the line's end must find the line
; there. Both change AX, SI; show sets DL to 1.
show:
        mov dl, 1
print:
        lodsb
        test al, al
        jz bios_return
        test dl, dl
        jz .debug
        call teletype
.debug:
        out DEBUG_PORT, al
        jmp print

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
        push es
        mov ah, 0Eh
        mov bx, 0007h
        int 10h
        jmp bios_done

; Function 42h's disk address packet: its size, the count, the buffer in
; segment 0 and the sector, 64 bits.
packet          db 10h, 0
                dw 0, 0, 0
                dw 0, 0, 0, 0
msg_read_error  db "Disk read error", 0
msg_bad_disk    db "Bad FAT12 disk", 0
line_end        db 0Dh, 0Ah, 0
; And the second sector's, where there is no room for them.
com_text        db "ALPHAMSG.COM ", 0
msg_not_found   db "not found", 0
msg_return_code db "return code ", 0
msg_too_large   db "is too large", 0
msg_empty       db "is empty", 0
msg_memory      db "needs 128 KiB", 0

first_sector_end:
        times 510 - ($ - $$) db 0
        dw 0AA55h

; ---- The further reserved sectors --------------------------------------

; 8086 conditional jumps reach 127 bytes; this carries them further.
format_error:
        jmp bad_disk

; BX: the next cluster of the file, which must be none already loaded (on
; the stack from 7BFEh down; the return address at SP, a code address, is
; never a cluster's number), and must lie in the data area. Changes SI.
not_loaded:
        mov si, 7C00h
.seen:
        dec si
        dec si
        cmp [si], bx
        je format_error
        cmp si, sp
        ja .seen
; BX: a cluster of the file, which must lie in the data area, from 2 on.
; Changes SI.
in_data_area:
        lea si, [bx - 2]
.clusters:
        cmp si, strict word 0           ; how many, put here once known
        jae format_error
        ret

load_program:
        ; Where the FAT, the root directory and the clusters begin, from a
        ; BPB the FAT12 format allows: a FAT, whole sectors of root
        ; entries, a power of two sectors a cluster, fewer clusters than
        ; FAT12's reserved numbers from FF0h on.
        xchg ax, dx                     ; AH 0: DX is 0 once the sum checked
        mov al, [bpb_fat_count]
        mul word [bpb_sectors_per_fat]
        jc format_error
        test ax, ax
        jz format_error
        add ax, [bpb_reserved_sectors]
        jc format_error
        xchg bx, ax                     ; BX: where the root directory begins
        mov ax, [bpb_root_entries]
        test al, 0Fh                    ; 16 entries a sector
        jnz format_error
        mov cl, 4
        shr ax, cl
        jz format_error                 ; none
        push ax                         ; its sectors
        push bx
        add ax, bx
        jc format_error
        mov [found.data_start + 1], ax
        xchg bx, ax
        mov cl, [bpb_sectors_per_cluster]
        mov ch, cl
        dec ch
        and ch, cl
        jnz format_error
        mov ax, [bpb_total_sectors]
        sub ax, bx
        jbe format_error
        jcxz format_error
        xor dx, dx
        div cx
        mov [in_data_area.clusters + 2], ax
        inc ax                          ; the last cluster
        cmp ax, 0FF0h
        jae format_error
        ; The FAT as far as it holds the entry of the last cluster, which
        ; must lie within it.
        mov bx, ax
        shr ax, 1
        add ax, bx
        inc ax                          ; the entry's second byte
        mov cl, 9
        shr ax, cl
        cmp ax, [bpb_sectors_per_fat]
        jae format_error
        inc ax
        xchg cx, ax
        mov ax, [bpb_reserved_sectors]
        mov bx, FAT_COPY
.fat_sector:
        call read_sector
        inc ax
        add bh, SECTOR_BYTES / 256
        loop .fat_sector

        ; The root directory, a sector at a time, up to its first entry
        ; never used.
        pop ax
        pop dx
.root_sector:
        call read_buffered
        mov di, bx                      ; the buffer
.entry:
        cmp [di], ch                    ; CH is 0: every count before ran out
        je not_found
        mov si, com_text                ; "ALPHAMSG", then "COM" after the dot
        mov cl, 8
        push di
        repe cmpsb
        jne .compared
        inc si
        mov cl, 3
        repe cmpsb
.compared:
        pop di
        jne .other
        test byte [di + 11], 18h        ; a directory or the volume label
        jz found
.other:
        add di, 32
        cmp di, SECTOR_BUFFER + SECTOR_BYTES
        jb .entry
        inc ax
        dec dx
        jnz .root_sector
not_found:
        mov si, msg_not_found
; "ALPHAMSG.COM " and then the text at SI, as a line of its own.
fail_com:
        push si
        mov si, com_text
        call show
        pop si
        jmp fail

found:
        mov si, msg_too_large
        cmp [di + 30], cx               ; CX 0: the name compared whole
        jne fail_com
        mov bp, [di + 28]               ; BP: bytes still to load
        cmp bp, COM_LIMIT
        ja fail_com
        mov si, msg_empty
        test bp, bp
        jz fail_com
        push word [di + 26]             ; its first cluster
        ; The program's segment must be there before anything goes in it.
        mov si, msg_memory
        int 12h                         ; KiB of conventional memory
        cmp ax, PROGRAM_KIB
        jb fail_com
        mov cl, 6
        shl ax, cl
        xchg si, ax                     ; SI: the segment just past it

        ; All 64 KiB zeroed: what the program and the BIOS leave untouched
        ; shows a test how much stack they used.
        mov bx, PROGRAM_SEGMENT
        mov es, bx
        xor di, di
        xor ax, ax
        mov cx, 8000h
        rep stosw
        ; The PSP, as DOS makes it for a .COM started with no arguments.
        mov ax, 20CDh                   ; INT 20h, where RET from the image lands
        stosw
        xchg ax, si
        stosw
        mov ax, 9A00h                   ; CALL FAR to the CP/M-style entry
        stosw
        mov ax, cpm_entry
        stosw
        mov di, 2Ch
        mov ax, ENVIRONMENT / 16
        stosw
        mov [ENVIRONMENT], cx           ; no variables, no program name
        mov al, ' '                     ; the two FCBs' names blank
        mov di, 5Dh
        mov cl, 11
        rep stosb
        mov di, 6Dh
        mov cl, 11
        rep stosb
        mov di, 81h
        mov al, 0Dh                     ; an empty command tail: length 0, then CR
        stosb
        pop bx
        mov di, 100h

        ; The chain, each cluster checked with its FAT entry before it is
        ; read: a free, reserved or bad cluster, or one past the last, is
        ; no part of a file, a chain that ends before the file's size is
        ; broken, and one that comes back to a cluster already loaded (the
        ; program would get wrong bytes) is no file's.
.cluster:
        call in_data_area               ; the first; the rest were checked as next
        push bx                         ; one more loaded
        lea ax, [bx - 2]
        mov si, bx
        shr si, 1                       ; the carry: an odd cluster, the entry's high 12 bits
        mov bx, [FAT_COPY + bx + si]
        jnc .even
        mov cl, 4
        shr bx, cl
.even:
        and bh, 0Fh
        cmp bx, 0FF8h                   ; the last of its chain
        jae .entry_kept
        call not_loaded
.entry_kept:
        push bx
        mov cl, [bpb_sectors_per_cluster] ; CH is 0: every count before ran out
        mul cx
.data_start:
        add ax, strict word 0           ; where the clusters begin, put here once known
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
        mov si, bx                      ; the buffer
        rep movsb
        pop cx
        jz .loaded                      ; from the SUB: nothing left to load
        inc ax
        loop .sector
        pop bx
        jmp .cluster
.loaded:
        mov bx, 20h * 4
        mov word [bx], int20
        mov [bx + 2], ds
        mov word [bx + 4], int21
        mov [bx + 6], ds
        cli
        push es
        pop ds
        push es
        pop ss
        mov sp, 0FFFEh                  ; on the zero word, so RET reaches INT 20h
        sti
        xor ax, ax                      ; both FCB drives valid
        jmp PROGRAM_SEGMENT:0100h

; The CP/M-style entry, reached by CALL 5 and the far call there, with
; the function in CL: the stack made over into INT 21h's, as DOS does.
cpm_entry:
        push bp
        mov bp, sp                      ; the far call's offset, segment, then
        pushf                           ; where CALL 5 came from
        pop ax
        xchg ax, [bp + 6]
        mov [bp + 2], ax                ; now where CALL 5 came from, the
        pop bp                          ; segment, the flags
        mov ah, cl                      ; and on into INT 21h

; INT 21h: 00h and 4Ch end the program, 4Ch with AL as its return code, 09h
; writes a '$'-terminated text at DS:DX. Any other function fails as DOS
; fails one it does not know, AX=0001h with the carry set, so function 30h
; reads as DOS 1.
int21:
        sti
        cmp ah, 4Ch
        je program_end
        test ah, ah
        jz int20
        cmp ah, 09h
        je .show
        mov ax, 1
        stc
        retf 2                          ; the carry to the caller
.show:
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
        iret

; INT 20h: the program ends with return code 0.
int20:
        xor al, al
; AL: the return code. On the debug console only: the screen stays as the
; program left it.
program_end:
        cli
        xor dx, dx                      ; DL 0: the debug console only
        mov ss, dx
        mov sp, 7C00h
        mov ds, dx
        sti
        cld
        push ax
        mov si, msg_return_code
        call print
        pop ax
        xor cx, cx
.divide:
        aam                             ; AH: AL / 10, AL: the digit
        push ax
        inc cx
        mov al, ah
        test al, al
        jnz .divide
.digit:
        pop ax
        add al, '0'
        out DEBUG_PORT, al
        loop .digit
        mov al, 0Ah
        out DEBUG_PORT, al
        jmp wait_key


code_end:
        times CODE_SECTORS * SECTOR_BYTES - ($ - $$) db 0
