! Switch tables of every type the discovery recognises, one leaf function each:
! index in r4, result in r0; an index out of range returns -1.
!   sw0 byte offsets, sw1 word offsets (index doubled first), sw2 4-byte stubs,
!   sw3 2-byte stubs (a fall-through run of adds), sw4 a table of addresses,
!   sw5 braf with word offsets.
! Also calls through registers (a literal, bsrf) and a trap with its handler.

	.text
	.align	1

	.global	sw0
sw0:
	mov	#4,r1
	cmp/hi	r1,r4
	bt	.Ld0
	mova	.Lt0,r0
	mov.b	@(r0,r4),r4
	add	r4,r0
	jmp	@r0
	nop
	.align	2
.Lt0:	.byte	.Lc00-.Lt0, .Lc01-.Lt0, .Lc02-.Lt0, .Lc03-.Lt0, .Lc04-.Lt0
	.align	1
.Lc00:	rts
	mov	#0,r0
.Lc01:	rts
	mov	#1,r0
.Lc02:	rts
	mov	#2,r0
.Lc03:	rts
	mov	#3,r0
.Lc04:	rts
	mov	#4,r0
.Ld0:	rts
	mov	#-1,r0

	.global	sw1
sw1:
	mov	#4,r1
	cmp/hi	r1,r4
	bt	.Ld1
	mova	.Lt1,r0
	add	r4,r4
	mov.w	@(r0,r4),r4
	add	r4,r0
	jmp	@r0
	nop
	.align	2
.Lt1:	.word	.Lc10-.Lt1, .Lc11-.Lt1, .Lc12-.Lt1, .Lc13-.Lt1, .Lc14-.Lt1
.Lc10:	rts
	mov	#10,r0
.Lc11:	rts
	mov	#11,r0
.Lc12:	rts
	mov	#12,r0
.Lc13:	rts
	mov	#13,r0
.Lc14:	rts
	mov	#14,r0
.Ld1:	rts
	mov	#-1,r0

	.global	sw2
sw2:
	mov	#4,r1
	cmp/hi	r1,r4
	bt	.Ld2
	mova	.Lt2,r0
	shll2	r4
	add	r4,r0
	jmp	@r0
	nop
	.align	2
.Lt2:	bra	.Lc20
	nop
	bra	.Lc21
	nop
	bra	.Lc22
	nop
	bra	.Lc23
	nop
	bra	.Lc24
	nop
.Lc20:	rts
	mov	#20,r0
.Lc21:	rts
	mov	#21,r0
.Lc22:	rts
	mov	#22,r0
.Lc23:	rts
	mov	#23,r0
.Lc24:	rts
	mov	#24,r0
.Ld2:	rts
	mov	#-1,r0

	.global	sw3
sw3:
	mov	#4,r1
	cmp/hi	r1,r4
	bt	.Ld3
	mov	#30,r2
	mova	.Lt3,r0
	shll	r4
	add	r4,r0
	jmp	@r0
	nop
	.align	2
.Lt3:	add	#1,r2
	add	#1,r2
	add	#1,r2
	add	#1,r2
	add	#1,r2
	rts
	mov	r2,r0
.Ld3:	rts
	mov	#-1,r0

	.global	sw4
sw4:
	mov	r4,r0
	shll2	r0
	mov	#16,r3
	cmp/hs	r0,r3
	bf	.Ld4
	mov.l	.Lp4,r1
	mov.l	@(r0,r1),r2
	jmp	@r2
	nop
	.align	2
.Lp4:	.long	.Lt4
.Lt4:	.long	.Lc40, .Lc41, .Lc42, .Lc43, .Lc44
.Lc40:	rts
	mov	#40,r0
.Lc41:	rts
	mov	#41,r0
.Lc42:	rts
	mov	#42,r0
.Lc43:	rts
	mov	#43,r0
.Lc44:	rts
	mov	#44,r0
.Ld4:	rts
	mov	#-1,r0

	.global	sw5
sw5:
	mov	#4,r1
	cmp/hi	r1,r4
	bt	.Ld5
	mov	r4,r1
	add	r1,r1
	mova	.Lt5,r0
	mov.w	@(r0,r1),r0
	braf	r0
	nop
.Lb5:
	.align	2
.Lt5:	.word	.Lc50-.Lb5, .Lc51-.Lb5, .Lc52-.Lb5, .Lc53-.Lb5, .Lc54-.Lb5
.Lc50:	rts
	mov	#50,r0
.Lc51:	rts
	mov	#51,r0
.Lc52:	rts
	mov	#52,r0
.Lc53:	rts
	mov	#53,r0
.Lc54:	rts
	mov	#54,r0
.Ld5:	rts
	mov	#-1,r0

! r0 = r4 * r4 + 1, calling square through a register loaded from a literal.
	.global	call_lit
call_lit:
	sts.l	pr,@-r15
	mov.l	.Lsq,r1
	jsr	@r1
	nop
	lds.l	@r15+,pr
	rts
	add	#1,r0
	.align	2
.Lsq:	.long	square

	.global	square
square:
	mul.l	r4,r4
	rts
	sts	macl,r0

! r0 = r4 * r4 through bsrf.
	.global	via_bsrf
via_bsrf:
	sts.l	pr,@-r15
	mov.l	.Loff,r1
	bsrf	r1
	nop
.Lbsrf:
	lds.l	@r15+,pr
	rts
	nop
	.align	2
.Loff:	.long	square-.Lbsrf

! r0 = r4 * r4 through bsr.
	.global	via_bsr
via_bsr:
	sts.l	pr,@-r15
	bsr	square
	nop
	lds.l	@r15+,pr
	rts
	nop

! r0 = r4 for r4 > 0, else 1: a loop whose delay slot is also a branch target, so
! the generated code writes the slot twice (with the branch, and on its own).
	.global	slot_label
slot_label:
	mov	#0,r2
	mov	r4,r1
	tst	r4,r4
	bt	.Lsl_slot
.Lsl_loop:
	dt	r1
	bf/s	.Lsl_loop
.Lsl_slot:
	add	#1,r2
	rts
	mov	r2,r0

! r0 = r4 + 100, added by the handler of trap 40 through a vector table of our own.
	.global	trap_test
trap_test:
	stc	vbr,r3
	mov.l	.Lvbr,r1
	ldc	r1,vbr
	trapa	#40
	ldc	r3,vbr
	rts
	mov	r4,r0
	.align	2
.Lvbr:	.long	vectors

	.global	trap_handler
trap_handler:
	add	#100,r4
	rte
	nop

	.align	2
vectors:
	.space	160
	.long	trap_handler
