; SPDX-License-Identifier: MIT
;
; The largest .COM the boot code takes, for its tests: IMAGE_BYTES bytes,
; each telling where it lies. It ends with a checksum of its image
; (Fletcher's, so a cluster loaded out of place or twice changes it) as its
; return code. 8086 instructions, like the boot code.
;
; The stack starts right above the image, at FFFEh, so an interrupt pushes
; its frame over the image's last bytes: the sum is made with interrupts
; off, and the last STACK_ROOM bytes, which one that comes before the first
; instruction here may have changed, are left out of it.
;
;   nasm -f bin -DIMAGE_BYTES=65278 -DSTACK_ROOM=128 -o LARGEST.COM largest.asm

        cpu 8086
        org 100h

        cli
        mov si, 100h
        mov cx, IMAGE_BYTES - STACK_ROOM
        xor bx, bx                      ; BL: the sum, BH: the sum of sums
.next:
        lodsb
        add bl, al
        add bh, bl
        loop .next
        sti
        mov al, bh
        mov ah, 4Ch
        int 21h

CODE_BYTES equ 32
        times CODE_BYTES - ($ - $$) db 90h
        ; The rest: each byte its offset's low byte plus its 512-byte
        ; sector, so that no two sectors are alike.
%assign offset CODE_BYTES
%rep IMAGE_BYTES - CODE_BYTES
        db (offset + (offset >> 9)) & 0FFh
%assign offset offset + 1
%endrep
