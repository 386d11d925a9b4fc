! Entry stub of the Linux flavour of a kit program, for running it under a user-mode
! emulator of a later SH as an independent check of the kit itself: calls
! kit_main(results), writes the result area to standard output and exits.

	.section .text.start,"ax"
	.global	_start
_start:
	mov.l	.Lresults,r4
	mov.l	.Lmain,r0
	jsr	@r0
	nop
	mov	#4,r3		! write(1, results, 1024)
	mov	#1,r4
	mov.l	.Lresults,r5
	mov.w	.Lsize,r6
	trapa	#0x13
	mov	#1,r3		! exit(0)
	mov	#0,r4
	trapa	#0x11
	.align	1
.Lsize:
	.word	1024
	.align	2
.Lresults:
	.long	results
.Lmain:
	.long	kit_main

	.data
	.align	4
	.global	results
results:
	.space	1024
	.size	results, 1024
