! The sample's hand-written SH-2 routines.
	.text

! Waits for the start of the next vertical blank: TVSTAT bit 3 clear, then set.
	.global	sample_wait_vblank
	.align	2
sample_wait_vblank:
	mov.l	1f,r1
2:	mov.w	@r1,r0
	tst	#8,r0
	bf	2b
3:	mov.w	@r1,r0
	tst	#8,r0
	bt	3b
	rts
	nop
	.align	2
1:	.long	0x25F80004

! The slave's entry (SSHON): its own stack, then its work loop, which never ends.
	.global	sample_slave_entry
	.align	2
sample_slave_entry:
	mov.l	4f,r15
	mov.l	5f,r0
	jsr	@r0
	nop
6:	sleep
	bra	6b
	nop
	.align	2
4:	.long	slave_stack + 1024
5:	.long	slave_main
