# Runs one instruction on a register state: r3 points to an OracleState (see
# oracle_cases.h). The reference program copies this code to an executable page and
# writes the instruction under test over oracle_slot.
	.text
	.globl oracle_stub
	.globl oracle_slot
	.globl oracle_stub_end
oracle_stub:
	stwu 1,-32(1)
	mflr 0
	stw 0,36(1)
	stw 31,28(1)
	mr 31,3
	lwz 0,64(31)
	mtcrf 0xff,0
	lwz 0,68(31)
	mtxer 0
	lwz 0,72(31)
	mtctr 0
	lwz 0,76(31)
	mtlr 0
	lfd 0,80(31)
	lfd 1,88(31)
	lfd 2,96(31)
	lfd 3,104(31)
	lfd 4,112(31)
	lfd 5,120(31)
	lfd 6,128(31)
	lfd 7,136(31)
	lwz 0,0(31)
	lwz 3,12(31)
	lwz 4,16(31)
	lwz 5,20(31)
	lwz 6,24(31)
	lwz 7,28(31)
	lwz 8,32(31)
	lwz 9,36(31)
	lwz 10,40(31)
	lwz 11,44(31)
	lwz 12,48(31)
oracle_slot:
	nop
	addi 11,11,1
	stw 0,0(31)
	stw 3,12(31)
	stw 4,16(31)
	stw 5,20(31)
	stw 6,24(31)
	stw 7,28(31)
	stw 8,32(31)
	stw 9,36(31)
	stw 10,40(31)
	stw 11,44(31)
	stw 12,48(31)
	mfcr 0
	stw 0,64(31)
	mfxer 0
	stw 0,68(31)
	mfctr 0
	stw 0,72(31)
	mflr 0
	stw 0,76(31)
	stfd 0,80(31)
	stfd 1,88(31)
	stfd 2,96(31)
	stfd 3,104(31)
	stfd 4,112(31)
	stfd 5,120(31)
	stfd 6,128(31)
	stfd 7,136(31)
	lwz 31,28(1)
	lwz 0,36(1)
	mtlr 0
	addi 1,1,32
	blr
oracle_stub_end:
	.section .note.GNU-stack,"",@progbits
