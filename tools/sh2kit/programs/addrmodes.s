! Every SH-2 addressing form for bytes, words and longs, loads and stores, plus
! the read-modify-write forms on @(R0,GBR) and TAS.B. kit_main(results) writes
! the words listed in addrmodes_expect.h, worked out by hand from the data below.
! Uses r0-r7 only; GBR is restored on return.

	.macro	out reg
	mov.l	\reg,@r4
	add	#4,r4
	.endm

	.text
	.align	2
	.global	kit_main
	.type	kit_main, @function
kit_main:
	stc	gbr,r7
	mov.l	.Lbuf,r1
	mov.l	.Lwbuf,r5

	! @Rm, sign-extending
	mov.b	@r1,r2
	out	r2			! 0  FFFFFF80
	mov.w	@r1,r2
	out	r2			! 1  FFFF8001
	mov.l	@r1,r2
	out	r2			! 2  80017FFF

	! @Rm+
	mov	r1,r3
	mov.w	@r3+,r2
	out	r2			! 3  FFFF8001
	mov.b	@r3+,r2
	out	r2			! 4  0000007F
	mov.b	@r3+,r2
	out	r2			! 5  FFFFFFFF
	mov.l	@r3+,r2
	out	r2			! 6  12345678
	sub	r1,r3
	out	r3			! 7  00000008

	! @(disp,Rm)
	mov.b	@(9,r1),r0
	out	r0			! 8  FFFFFFBC
	mov.w	@(6,r1),r0
	out	r0			! 9  00005678
	mov.l	@(12,r1),r2
	out	r2			! 10 FEDCBA98

	! @(R0,Rm)
	mov	#2,r0
	mov.b	@(r0,r1),r2
	out	r2			! 11 0000007F
	mov	#10,r0
	mov.w	@(r0,r1),r2
	out	r2			! 12 FFFFDEF0
	mov	#16,r0
	mov.l	@(r0,r1),r2
	out	r2			! 13 00112233

	! @(disp,GBR)
	ldc	r1,gbr
	mov.b	@(13,gbr),r0
	out	r0			! 14 FFFFFFDC
	mov.w	@(20,gbr),r0
	out	r0			! 15 00004455
	mov.l	@(24,gbr),r0
	out	r0			! 16 8899AABB

	! @(disp,PC) and MOVA
	mov.w	.Lw,r2
	out	r2			! 17 FFFF8765
	mov.l	.Ll,r2
	out	r2			! 18 A5A55A5A
	mova	.Ll,r0
	mov.l	@r0,r2
	out	r2			! 19 A5A55A5A
	mov.l	.Lladdr,r3
	sub	r3,r0
	out	r0			! 20 00000000
	bra	1f
	nop
	.align	2
.Ll:	.long	0xA5A55A5A
.Lladdr:	.long	.Ll
.Lw:	.word	0x8765
	.align	2
1:
	! MOV.L @Rm+,Rm loads and does not increment
	mov	r1,r3
	add	#4,r3
	mov.l	@r3+,r3
	out	r3			! 21 12345678

	! Stores into wbuf (48 bytes, zero at load)
	mov.l	.Lpat,r2		! 11223344
	mov.b	r2,@r5			! [00] 44
	mov	#0x55,r0
	mov.b	r0,@(1,r5)		! [01] 55
	mov	r5,r3
	add	#2,r3
	mov.w	r2,@r3			! [02] 3344
	mov.l	r2,@(4,r5)		! [04] 11223344
	mov	r5,r3
	add	#12,r3
	mov.l	r2,@-r3			! [08] 11223344
	sub	r5,r3
	out	r3			! 22 00000008
	mov.w	.Lbeef,r0
	mov.w	r0,@(12,r5)		! [0C] BEEF
	mov	r5,r3
	add	#15,r3
	mov.b	r2,@-r3			! [0E] 44
	mov	#0x77,r6
	mov	#15,r0
	mov.b	r6,@(r0,r5)		! [0F] 77
	mov	#16,r0
	mov.w	r2,@(r0,r5)		! [10] 3344
	mov	r5,r3
	add	#20,r3
	mov.w	r2,@-r3			! [12] 3344
	mov	#20,r0
	mov.l	r2,@(r0,r5)		! [14] 11223344
	mov.l	.Lcafe,r6
	mov	r5,r3
	add	#24,r3
	mov.l	r6,@r3			! [18] CAFEF00D

	! @(disp,GBR) stores and the byte operations on @(R0,GBR)
	ldc	r5,gbr
	mov	#0x99,r0		! low byte 99
	mov.b	r0,@(28,gbr)		! [1C] 99
	mov.w	.L1234,r0
	mov.w	r0,@(30,gbr)		! [1E] 1234
	mov.l	.Lbad,r0
	mov.l	r0,@(32,gbr)		! [20] 0BADCAFE
	mov	#0x1D,r0
	or.b	#0xF0,@(r0,gbr)		! [1D] F0
	xor.b	#0xFF,@(r0,gbr)		! [1D] 0F
	and.b	#0x3C,@(r0,gbr)		! [1D] 0C
	tst.b	#0x03,@(r0,gbr)
	movt	r2
	out	r2			! 23 00000001
	tst.b	#0x04,@(r0,gbr)
	movt	r2
	out	r2			! 24 00000000

	! TAS.B
	mov	r5,r3
	add	#36,r3
	tas.b	@r3			! [24] 00 -> 80, T = 1
	movt	r2
	out	r2			! 25 00000001
	tas.b	@r3			! [24] stays 80, T = 0
	movt	r2
	out	r2			! 26 00000000

	! MOV.L Rm,@-Rm stores the decremented address
	mov	r5,r3
	add	#44,r3
	mov.l	r3,@-r3			! [28] = wbuf + 40
	mov.l	@(40,r5),r2
	sub	r5,r2
	out	r2			! 27 00000028

	! wbuf words 0 to 9
	mov	r5,r3
	mov	#10,r6
2:
	mov.l	@r3+,r2
	dt	r6
	out	r2			! 28-37
	bf	2b

	ldc	r7,gbr
	rts
	nop

	.align	2
.Lbuf:	.long	buf
.Lwbuf:	.long	wbuf
.Lpat:	.long	0x11223344
.Lcafe:	.long	0xCAFEF00D
.Lbad:	.long	0x0BADCAFE
.Lbeef:	.word	0xBEEF
.L1234:	.word	0x1234
	.size	kit_main, .-kit_main

	.data
	.align	4
buf:
	.byte	0x80, 0x01, 0x7F, 0xFF, 0x12, 0x34, 0x56, 0x78
	.byte	0x9A, 0xBC, 0xDE, 0xF0, 0xFE, 0xDC, 0xBA, 0x98
	.byte	0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77
	.byte	0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF
	.align	4
wbuf:
	.space	48
