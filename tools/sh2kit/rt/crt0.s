! Entry stub of every kit program: the first bytes of the image, so the program
! starts at its load address. Sets the stack, calls kit_main(results) and sleeps.
! An interrupt or exception that wakes the processor finds it sleeping again.

	.section .text.start,"ax"
	.global	_start
_start:
	mov.l	.Lstack,r15
	mov.l	.Lresults,r4
	mov.l	.Lmain,r0
	jsr	@r0
	nop
	.global	kit_exit
kit_exit:
	sleep
	bra	kit_exit
	nop
	.align	2
.Lstack:
	.long	__stack_top
.Lresults:
	.long	results
.Lmain:
	.long	kit_main

! The result area: KIT_RESULT_WORDS (256) words, zero at load.
	.data
	.align	4
	.global	results
results:
	.space	1024
	.size	results, 1024
