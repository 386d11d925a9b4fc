! 32-bit division helpers for compiled C (gcc's -mdiv=call-div1 calling
! convention): dividend in r4, divisor in r5, quotient in r0. The compiler assumes
! that r4 and r5 survive __sdivsi3 and may keep values in r2, r3, r5 to r7 across
! __udivsi3, so both keep every register but r0 and T.
!
! Both are the manual's long division: 32 DIV1 steps, each shifting the next
! quotient bit into the dividend register through ROTCL. A zero divisor gives
! whatever those steps leave (C leaves it undefined).

	.text
	.align	2

! unsigned r0 = r4 / r5
	.global	__udivsi3
	.type	__udivsi3, @function
__udivsi3:
	mov.l	r1,@-r15
	mov.l	r2,@-r15
	mov	r4,r2		! quotient bits enter here
	mov	#0,r1		! partial remainder (upper word)
	div0u
	.rept	32
	rotcl	r2
	div1	r5,r1
	.endr
	rotcl	r2
	mov	r2,r0
	mov.l	@r15+,r2
	rts
	mov.l	@r15+,r1
	.size	__udivsi3, .-__udivsi3

! signed r0 = r4 / r5, rounding towards zero
	.global	__sdivsi3
	.type	__sdivsi3, @function
__sdivsi3:
	mov.l	r1,@-r15
	mov.l	r2,@-r15
	mov.l	r3,@-r15
	mov	r4,r2		! dividend, low word; quotient bits enter here
	mov	r4,r3
	rotcl	r3		! T = sign of the dividend
	subc	r1,r1		! r1 = 0 or -1: the dividend's upper word
	mov	#0,r3
	subc	r3,r2		! a negative dividend steps down to one's complement
	div0s	r5,r1
	.rept	32
	rotcl	r2
	div1	r5,r1
	.endr
	rotcl	r2		! quotient, in one's complement when negative
	addc	r3,r2		! T set for a negative quotient: back to two's complement
	mov	r2,r0
	mov.l	@r15+,r3
	mov.l	@r15+,r2
	rts
	mov.l	@r15+,r1
	.size	__sdivsi3, .-__sdivsi3
