; A signed division -1000 / (x + 1): llc expands it with RECIP_UINT and MULHI_UINT around
; the signs.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
  %x = extractelement <4 x float> %pos, i32 0
  %i = fptosi float %x to i32
  %d = add i32 %i, 1
  %q = sdiv i32 -1000, %d
  %f = sitofp i32 %q to float
  %g = fmul float %f, -0.0009765625
  %v = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %g, i32 0
  call void @llvm.r600.store.swizzle(<4 x float> %v, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
