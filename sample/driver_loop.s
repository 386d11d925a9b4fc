| The command loop the sound drivers share: the main CPU posts a command word at
| CMD and waits for its answer at REPLY (the command with bit 7 set): 1 keys slot 0
| on, 2 keys it off, anything else is answered 0xFF. %a5 holds the SCSP's base.
main:
    move.w  CMD,%d0
    beq.s   main
    cmp.w   #1,%d0
    bne.s   1f
    move.w  #0x1820,(%a5)       | KYONEX + KYONB: key on
    bra.s   answer
1:  cmp.w   #2,%d0
    bne.s   2f
    move.w  #0x1020,(%a5)       | KYONEX alone: key off
    bra.s   answer
2:  move.w  #0x7F,%d0
answer:
    or.w    #0x80,%d0
    move.w  %d0,REPLY
    clr.w   CMD
    bra.s   main
