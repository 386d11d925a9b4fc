! Interrupt entry stubs and the SR/SLEEP helpers of the machine tests' programs.
! A stub saves the registers a C function may change, calls kit_irq(vector) and
! returns from the interrupt.

	.text
	.macro	stub v
	.global	irq_\v
	.align	2
irq_\v:
	mov.l	r0,@-r15
	mov.l	r1,@-r15
	mov.l	r2,@-r15
	mov.l	r3,@-r15
	mov.l	r4,@-r15
	mov.l	r5,@-r15
	mov.l	r6,@-r15
	mov.l	r7,@-r15
	sts.l	mach,@-r15
	sts.l	macl,@-r15
	sts.l	pr,@-r15
	mov.l	1f,r4
	mov.l	2f,r0
	jsr	@r0
	nop
	lds.l	@r15+,pr
	lds.l	@r15+,macl
	lds.l	@r15+,mach
	mov.l	@r15+,r7
	mov.l	@r15+,r6
	mov.l	@r15+,r5
	mov.l	@r15+,r4
	mov.l	@r15+,r3
	mov.l	@r15+,r2
	mov.l	@r15+,r1
	mov.l	@r15+,r0
	rte
	nop
	.align	2
1:	.long	\v
2:	.long	kit_irq
	.endm

	stub	0x40
	stub	0x41
	stub	0x42
	stub	0x43
	stub	0x44
	stub	0x45
	stub	0x47
	stub	0x49
	stub	0x4A
	stub	0x4B
	stub	0x4D
	stub	0x64
	stub	0x68
	stub	0x70
	stub	0x71
	stub	0x72

	.global	set_sr
	.align	2
set_sr:
	ldc	r4,sr
	rts
	nop

	.global	get_sr
	.align	2
get_sr:
	stc	sr,r0
	rts
	nop

	.global	cpu_sleep
	.align	2
cpu_sleep:
	sleep
	rts
	nop
