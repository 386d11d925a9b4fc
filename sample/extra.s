! The sample's second module: one routine in its own file, I_EXTRA.BIN, which the
! program loads into low work RAM with its data files and then calls every frame.
!
! extra_hash(r4 = bytes, r5 = count) -> r0: FNV-1a of the bytes.
	.text
	.global	extra_hash
extra_hash:
	mov.l	.Lbasis,r0
	tst	r5,r5
	bt	.Ldone
	mov.l	.Lprime,r2
.Lnext:
	mov.b	@r4+,r1
	extu.b	r1,r1
	xor	r1,r0
	mul.l	r2,r0
	dt	r5
	bf/s	.Lnext
	sts	macl,r0
.Ldone:
	rts
	nop
	.align	2
.Lbasis:
	.long	0x811C9DC5
.Lprime:
	.long	0x01000193
