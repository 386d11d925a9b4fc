| The sample's sound driver, run by the sound CPU from sound RAM. The main CPU posts
| a command word at 0x700 and waits for its answer (the command with bit 7 set) at
| 0x702: 1 keys the effect on (slot 0, a looped sine of one 100-sample period at
| 0x1000, so 441 Hz at the slot's 44100 Hz), 2 keys it off. Slots 16 and 17 send
| the CD's audio, left and right, to the output.
    .equ    SCSP, 0x100000
    .equ    CMD, 0x700
    .equ    REPLY, 0x702
    .equ    WAVE, 0x1000
    .equ    PERIOD, 100

    .long   0x0007F000
    .long   start
    .org    0x400
start:
    lea     SCSP,%a5
    move.w  #0x000F,0x400(%a5)  | master volume
    move.w  #0x0020,(%a5)       | slot 0: forward loop, 16-bit samples at WAVE
    move.w  #WAVE,2(%a5)
    move.w  #0,4(%a5)           | LSA
    move.w  #PERIOD,6(%a5)      | LEA
    move.w  #0x001F,8(%a5)      | AR 31
    move.w  #0x3C1F,10(%a5)     | KRS 15 (off), RR 31
    move.w  #0,0x0C(%a5)        | TL 0
    move.w  #0,0x10(%a5)        | OCT 0, FNS 0: one sample per output sample
    move.w  #0xE000,0x16(%a5)   | DISDL 7, centre
    move.w  #0x00FF,0x216(%a5)  | slot 16: EFSDL 7, EFPAN left
    move.w  #0x00EF,0x236(%a5)  | slot 17: EFSDL 7, EFPAN right
    .include "driver_loop.s"
