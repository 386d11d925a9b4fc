| A small sound driver for the tests, run by the sound CPU from sound RAM: it sets
| up slot 0, counts timer A interrupts at level 5 and answers the main CPU's
| command words (0x700 command, 0x702 answer, 0x704 tick count).
    .equ    SCSP, 0x100000
    .equ    CMD, 0x700
    .equ    REPLY, 0x702
    .equ    TICKS, 0x704

    .long   0x0007F000
    .long   start
    .org    0x74                | autovector level 5
    .long   timer_a
    .org    0x400
start:
    lea     SCSP,%a5
    move.w  #0x0020,(%a5)       | slot 0: forward loop, SA 0x01000
    move.w  #0x1000,2(%a5)
    move.w  #0,4(%a5)           | LSA
    move.w  #64,6(%a5)          | LEA
    move.w  #0x001F,8(%a5)      | AR 31
    move.w  #0x3C1F,10(%a5)     | KRS 15, RR 31
    move.w  #0xE000,0x16(%a5)   | DISDL 7, centre
    move.w  #0x0040,0x41E(%a5)  | SCIEB: timer A
    move.w  #0x0040,0x424(%a5)  | SCILV0 bit 6
    move.w  #0x0040,0x428(%a5)  | SCILV2 bit 6: level 5
    move.w  #0x0040,0x42A(%a5)  | MCIEB: timer A to the main CPU too
    move.w  #0x0000,0x418(%a5)  | timer A: prescale 0, from 0
    move.w  #0x2000,%sr
    .include "driver_loop.s"
timer_a:
    addq.l  #1,TICKS
    move.w  #0x0040,0x422(%a5)  | SCIRE: timer A handled
    rte
