! Code that a program overwrites while it runs, and the pause at which the host
! raises the code epoch (a SLEEP that the test harness wakes).
	.text
	.align	1
	.global	patched
patched:
	rts
	mov	#1,r0

	.global	kit_sync
kit_sync:
	sleep
	rts
	nop

! What patched becomes: rts ; mov #2,r0
	.align	1
	.global	patch_words
patch_words:
	.word	0x000B, 0xE002
