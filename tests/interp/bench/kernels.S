# Guest kernels for the interpreter benchmark. Both are self-contained (no absolute
# addresses), so the same bytes run in the interpreter and, linked into bench_main.c,
# under qemu-ppc. Every iteration runs a fixed number of instructions (listed below).
	.text
	.globl int_kernel
	.globl int_kernel_end
	.globl fp_kernel
	.globl fp_kernel_end
	.globl ps_kernel
	.globl ps_kernel_end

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

# Paired singles, for the interpreter alone (qemu's 750 has none): r3 = a buffer of eight
# 32-byte slots and {0.5, 0.5} after them, r4 = iterations; returns f1. Quantized loads and
# stores of every type (float, u8, u16, s8, s16; W = 0 and 1; the update forms), ps
# arithmetic and merges. Each iteration reads one slot and writes the slot three ahead, so
# every result feeds the loads three iterations later; the integer types saturate, so nothing
# grows unbounded. 30 instructions per iteration.
ps_kernel:
	lis 5,0x0804		# GQR2: u8, scale 2^-8 in, 2^8 out
	ori 5,5,0x0804
	mtspr 914,5
	lis 5,0x1005		# GQR3: u16, 2^-16 / 2^16
	ori 5,5,0x1005
	mtspr 915,5
	lis 5,0x0706		# GQR4: s8, 2^-7 / 2^7
	ori 5,5,0x0706
	mtspr 916,5
	lis 5,0x0F07		# GQR5: s16, 2^-15 / 2^15
	ori 5,5,0x0F07
	mtspr 917,5
	li 5,0
	mtspr 913,5		# GQR1: floats
	psq_l 12,256(3),0,1	# {0.5, 0.5}
	ps_sub 1,12,12
	mtctr 4
1:	rlwinm 7,5,5,24,26	# this slot
	add 7,7,3
	addi 8,5,3		# the slot three ahead
	rlwinm 8,8,5,24,26
	add 8,8,3
	psq_l 2,0(7),0,1
	psq_l 3,8(7),0,2
	psq_l 4,12(7),0,3
	psq_l 5,10(7),1,4
	psq_l 6,16(7),0,5
	psq_lu 11,20(7),1,1
	ps_madd 7,2,3,4
	ps_mul 8,5,6
	ps_sub 9,7,8
	ps_merge10 10,9,9
	ps_muls0 10,10,12
	ps_madds1 1,1,12,10
	ps_nmsub 13,11,12,9
	ps_sum0 14,13,10,8
	ps_merge01 13,14,13
	ps_add 13,13,12
	ps_abs 13,13
	psq_st 10,0(8),0,1
	psq_st 7,8(8),0,2
	psq_st 9,12(8),0,3
	psq_st 8,10(8),1,4
	psq_st 13,16(8),0,5
	psq_stu 13,20(8),1,1
	addi 5,5,1
	bdnz 1b
	blr
ps_kernel_end:
	.section .note.GNU-stack,"",@progbits
