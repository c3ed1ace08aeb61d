# Guest kernels for the interpreter benchmark. Both are self-contained (no absolute
# addresses), so the same bytes run in the interpreter and, linked into bench_main.c,
# under qemu-ppc. Every iteration runs a fixed number of instructions (listed below).
	.text
	.globl int_kernel
	.globl int_kernel_end
	.globl fp_kernel
	.globl fp_kernel_end

# r3 = 256-word buffer, r4 = iterations; returns the accumulator in r3.
# 15 instructions per iteration: both arms of the branch are two instructions.
int_kernel:
	li 5,0
	lis 6,0x1234
	ori 6,6,0x5678
	lis 7,0x9E37
	ori 7,7,0x79B1
	mtctr 4
1:	rlwinm 8,5,2,22,29
	lwzx 9,3,8
	xor 6,6,9
	mullw 6,6,7
	srwi 10,6,7
	add 6,6,10
	mulli 11,5,28
	rlwinm 11,11,0,22,29
	stwx 6,3,11
	andi. 12,6,1
	beq 2f
	add 6,6,5
	b 3f
2:	addi 6,6,-3
	nop
3:	addi 5,5,1
	bdnz 1b
	mr 3,6
	blr
int_kernel_end:

# r3 = 256-double buffer, r4 = iterations, f1 = decay, f2 = gain; returns f1.
# 11 instructions per iteration; each result feeds the element read seven iterations later.
fp_kernel:
	li 5,0
	fsub 3,1,1
	mtctr 4
1:	rlwinm 8,5,3,21,28
	lfdx 4,3,8
	fmul 3,3,1
	fmadd 3,4,2,3
	fadds 5,3,4
	fdiv 5,5,2
	addi 9,5,7
	rlwinm 9,9,3,21,28
	addi 5,5,1
	stfdx 3,3,9
	bdnz 1b
	fmr 1,3
	blr
fp_kernel_end:
	.section .note.GNU-stack,"",@progbits
