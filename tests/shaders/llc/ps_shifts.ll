; Shifts by counts of 32 and more read from the input (33, 40, 36): LSHL of x + 1, LSHR of
; (x + 1) << 12 and ASHR of -256 (y + 1). In the IR such counts are poison; the GPU shifts by
; the count's low five bits, which is what the test expects.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
  %px = extractelement <4 x float> %pos, i32 0
  %py = extractelement <4 x float> %pos, i32 1
  %i = fptosi float %px to i32
  %j = fptosi float %py to i32
  %ax = extractelement <4 x float> %in, i32 0
  %ay = extractelement <4 x float> %in, i32 1
  %az = extractelement <4 x float> %in, i32 2
  %s1 = fptoui float %ax to i32
  %s2 = fptoui float %ay to i32
  %s3 = fptoui float %az to i32
  %i1 = add i32 %i, 1
  %x = shl i32 %i1, %s1
  %b = shl i32 %i1, 12
  %y = lshr i32 %b, %s2
  %j1 = add i32 %j, 1
  %c = mul i32 %j1, -256
  %z = ashr i32 %c, %s3
  %xf = sitofp i32 %x to float
  %yf = sitofp i32 %y to float
  %zf = sitofp i32 %z to float
  %xo = fmul float %xf, 0.0625
  %yo = fmul float %yf, 0.0078125
  %zo = fmul float %zf, -0.0078125
  %o0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %xo, i32 0
  %o1 = insertelement <4 x float> %o0, float %yo, i32 1
  %o2 = insertelement <4 x float> %o1, float %zo, i32 2
  call void @llvm.r600.store.swizzle(<4 x float> %o2, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
