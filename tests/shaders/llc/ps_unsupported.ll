; An unsigned division and a ceiling: RECIP_UINT, MULHI_UINT and CEIL, which the translator
; does not support.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
  %x = extractelement <4 x float> %pos, i32 0
  %i = fptoui float %x to i32
  %q = udiv i32 1000, %i
  %c = call float @llvm.ceil.f32(float %x)
  %f = uitofp i32 %q to float
  %g = fadd float %f, %c
  %v = insertelement <4 x float> %in, float %g, i32 0
  call void @llvm.r600.store.swizzle(<4 x float> %v, i32 0, i32 0)
  ret void
}
declare float @llvm.ceil.f32(float)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
