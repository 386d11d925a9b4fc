! The slave's entry: its stack was set by SSHON; every entry (SSHON, or MINIT as
! its input-capture interrupt) runs one job and then, with interrupts open, sleeps
! until the next MINIT. Entries never return: each leaves 8 bytes on the stack.
	.text
	.global	slave_entry
	.align	2
slave_entry:
	mov.l	1f,r0
	jsr	@r0
	nop
	mov	#0,r0
	ldc	r0,sr
2:	sleep
	bra	2b
	nop
	.align	2
1:	.long	slave_main
