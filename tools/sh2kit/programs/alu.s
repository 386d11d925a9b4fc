! Flag-heavy arithmetic over every pair of eight awkward values (0, 1, -1, the
! signed extremes and three mixed patterns), with T alternating on entry for the
! operations that read it. Each operation is a small routine whose last
! instruction sits in the delay slot of its RTS. For each operation kit_main
! writes one word: a hash over all 64 pairs of the result register and T (and
! MACH/MACL where the operation sets them). Word order follows OPS_TABLE below;
! the word after the last is the number of operations.
!
! The expected words are in alu_expect.h, with where they come from. Left out:
! the S bit (setting it needs LDC to SR, privileged under the user-mode emulator
! that checks the kit) and MAC.W, which that emulator reads as 32-bit loads.

	.text
	.align	2
	.global	kit_main
	.type	kit_main, @function
kit_main:
	mov.l	r8,@-r15
	mov.l	r9,@-r15
	mov.l	r10,@-r15
	mov.l	r11,@-r15
	mov.l	r12,@-r15
	mov.l	r13,@-r15
	mov.l	r14,@-r15
	sts.l	pr,@-r15
	mov.l	.Lops,r13	! the operation table
	mov	#0,r11		! operations run
1:
	mov.l	@r13+,r0
	tst	r0,r0
	bt	2f
	bsr	run_op
	nop
	mov.l	r12,@r4
	add	#4,r4
	bra	1b
	add	#1,r11
2:
	mov.l	r11,@r4
	lds.l	@r15+,pr
	mov.l	@r15+,r14
	mov.l	@r15+,r13
	mov.l	@r15+,r12
	mov.l	@r15+,r11
	mov.l	@r15+,r10
	mov.l	@r15+,r9
	rts
	mov.l	@r15+,r8
	.align	2
.Lops:	.long	OPS_TABLE
	.size	kit_main, .-kit_main

! run_op: r0 = operation routine. Returns the hash in r12. Uses r0-r3, r5-r10 and
! r14; keeps r11 and r13.
	.type	run_op, @function
run_op:
	sts.l	pr,@-r15
	mov.l	r11,@-r15
	mov.l	r13,@-r15
	mov	r0,r14
	mov	#0,r12
	mov.l	.Lvalues,r8
	mov	#8,r9		! i
3:
	mov.l	.Lvalues,r10
	mov	#8,r11		! j
4:
	mov.l	@r8,r2		! a
	mov.l	@r10+,r3	! b
	clrmac
	mov	r9,r0
	add	r11,r0
	shlr	r0		! T = (i + j) & 1
	jsr	@r14
	nop
	! h = swap(h) * 33 + r2; h = swap(h) * 33 + T; h += MACL ^ MACH, where swap
	! exchanges the halves so that no bit's changes can cancel out
	movt	r1
	swap.w	r12,r12
	mov	r12,r0
	shll2	r0
	shll2	r0
	add	r0,r0
	add	r0,r12
	add	r2,r12
	swap.w	r12,r12
	mov	r12,r0
	shll2	r0
	shll2	r0
	add	r0,r0
	add	r0,r12
	add	r1,r12
	sts	macl,r0
	sts	mach,r1
	xor	r1,r0
	add	r0,r12
	dt	r11
	bf	4b
	dt	r9
	bf.s	3b
	add	#4,r8
	mov.l	@r15+,r13
	mov.l	@r15+,r11
	lds.l	@r15+,pr
	rts
	nop
	.align	2
.Lvalues:	.long	VALUES
	.size	run_op, .-run_op

! The operations: a in r2, b in r3, T preset; result in r2 and T.
op_addc:	rts
	addc	r3,r2
op_subc:	rts
	subc	r3,r2
op_negc:	rts
	negc	r3,r2
op_addv:	rts
	addv	r3,r2
op_subv:	rts
	subv	r3,r2
op_cmpeq:	rts
	cmp/eq	r3,r2
op_cmphs:	rts
	cmp/hs	r3,r2
op_cmpge:	rts
	cmp/ge	r3,r2
op_cmphi:	rts
	cmp/hi	r3,r2
op_cmpgt:	rts
	cmp/gt	r3,r2
op_cmppz:	rts
	cmp/pz	r2
op_cmppl:	rts
	cmp/pl	r2
op_cmpstr:	rts
	cmp/str	r3,r2
op_tst:	rts
	tst	r3,r2
op_xtrct:	rts
	xtrct	r3,r2
op_swap:	swap.b	r3,r1
	swap.w	r2,r2
	rts
	xor	r1,r2
op_rot:	rotcl	r2
	rotcr	r3
	rotl	r2
	xor	r3,r2
	rts
	rotr	r2
op_shift:	shll	r2
	shar	r3
	shal	r2
	add	r3,r2
	rts
	shlr	r2
op_shiftn:	shll2	r2
	shlr8	r3
	shll16	r2
	shlr2	r3
	shll8	r3
	shlr16	r2
	rts
	xor	r3,r2
op_div0s:	div0s	r3,r2
	div1	r3,r2
	div1	r3,r2
	div1	r3,r2
	div1	r3,r2
	div1	r3,r2
	div1	r3,r2
	div1	r3,r2
	rts
	div1	r3,r2
op_div0u:	! 64/32 unsigned division steps of (a >> 1):b by b | 0x80000000
	mov	r2,r5		! low word
	mov	r2,r6
	shlr	r6		! high word, below the divisor
	mov	#1,r1
	rotr	r1		! 0x80000000
	or	r1,r3
	div0u
	.rept	32
	rotcl	r5
	div1	r3,r6
	.endr
	rotcl	r5
	mov	r5,r2
	rts
	xor	r6,r2
op_mull:	rts
	mul.l	r3,r2
op_muls:	rts
	muls.w	r3,r2
op_mulu:	rts
	mulu.w	r3,r2
op_dmuls:	rts
	dmuls.l	r3,r2
op_dmulu:	rts
	dmulu.l	r3,r2
op_macl:	mov.l	.Lscratch,r5
	mov.l	r2,@r5
	mov.l	r3,@(4,r5)
	mov.l	r3,@(8,r5)
	mov	r5,r6
	add	#4,r6
	lds	r3,macl
	lds	r2,mach
	mac.l	@r5+,@r6+
	rts
	mac.l	@r5+,@r6+
op_dt:	dt	r2
	rts
	dt	r3
op_unary:	neg	r2,r1
	not	r3,r5
	extu.b	r2,r6
	exts.b	r3,r7
	add	r6,r7
	extu.w	r3,r6
	add	r6,r7
	exts.w	r2,r6
	add	r6,r7
	xor	r5,r1
	add	r7,r1
	rts
	mov	r1,r2
op_logic:	mov	r2,r1
	and	r3,r1
	or	r3,r2
	xor	r1,r2
	mov	r2,r0
	and	#0x5A,r0
	or	#0x81,r0
	xor	#0xC3,r0
	tst	#0x24,r0
	rts
	add	r0,r2
op_movt:	cmp/hi	r2,r3
	movt	r1
	cmp/ge	r2,r3
	movt	r5
	add	r5,r1
	add	r1,r1
	rts
	add	r1,r2
	.align	2
.Lscratch:	.long	scratch

	.section	.rodata
	.align	2
VALUES:
	.long	0x00000000, 0x00000001, 0xFFFFFFFF, 0x7FFFFFFF
	.long	0x80000000, 0x12345678, 0xFEDCBA98, 0x0000FFFF
OPS_TABLE:
	.long	op_addc, op_subc, op_negc, op_addv, op_subv
	.long	op_cmpeq, op_cmphs, op_cmpge, op_cmphi, op_cmpgt
	.long	op_cmppz, op_cmppl, op_cmpstr, op_tst, op_xtrct
	.long	op_swap, op_rot, op_shift, op_shiftn, op_div0s
	.long	op_div0u, op_mull, op_muls, op_mulu, op_dmuls
	.long	op_dmulu, op_macl, op_dt
	.long	op_unary, op_logic, op_movt
	.long	0

	.data
	.align	2
scratch:
	.space	16
