; Integer arithmetic on the pixel's column i and row j (0-3).
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
  %x = extractelement <4 x float> %pos, i32 0
  %y = extractelement <4 x float> %pos, i32 1
  %i = fptosi float %x to i32
  %j = fptosi float %y to i32
  ; r = (((i * 7) | (j << 3)) ^ 5) & 63, as a float / 64
  %m = mul i32 %i, 7
  %s = shl i32 %j, 3
  %o = or i32 %m, %s
  %e = xor i32 %o, 5
  %k = and i32 %e, 63
  %kf = sitofp i32 %k to float
  %r = fmul float %kf, 0.015625
  ; g = ((i + 3 * j) - 5) >> 1 (arithmetic), / 8
  %j3 = mul i32 %j, 3
  %t = add i32 %i, %j3
  %t5 = sub i32 %t, 5
  %sh = ashr i32 %t5, 1
  %shf = sitofp i32 %sh to float
  %g = fmul float %shf, 0.125
  ; b = unsigned (i + 16 * j) >> 2, / 16
  %j16 = shl i32 %j, 4
  %w = add i32 %i, %j16
  %ws = lshr i32 %w, 2
  %wsf = uitofp i32 %ws to float
  %bl = fmul float %wsf, 0.0625
  ; a = i > j ? 1 : (i == j ? 0.5 : 0.25), through integer compares and selects
  %gt = icmp sgt i32 %i, %j
  %eq = icmp eq i32 %i, %j
  %sel0 = select i1 %eq, i32 2, i32 1
  %sel1 = select i1 %gt, i32 4, i32 %sel0
  %self = sitofp i32 %sel1 to float
  %al = fmul float %self, 0.25
  %o0 = insertelement <4 x float> undef, float %r, i32 0
  %o1 = insertelement <4 x float> %o0, float %g, i32 1
  %o2 = insertelement <4 x float> %o1, float %bl, i32 2
  %o3 = insertelement <4 x float> %o2, float %al, i32 3
  call void @llvm.r600.store.swizzle(<4 x float> %o3, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
