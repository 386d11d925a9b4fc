! The slave's entry: its stack was set by SSHON.
	.text
	.global	slave_entry
	.align	2
slave_entry:
	mov.l	1f,r0
	jsr	@r0
	nop
2:	sleep
	bra	2b
	nop
	.align	2
1:	.long	slave_main
