; Texture unit 0 sampled at the fragment position in texels: x and y unnormalised, z and w
; normalised (coordinate types U, U, N, N, as llc writes a 2D lookup in texels).
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
  %c = fmul <4 x float> %pos, <float 1.0, float 1.0, float 0.0, float 0.0>
  %a = call <4 x float> @llvm.r600.tex(<4 x float> %c, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 0, i32 1, i32 1)
  %ax = extractelement <4 x float> %a, i32 0
  %ay = extractelement <4 x float> %a, i32 1
  %o0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %ax, i32 0
  %o1 = insertelement <4 x float> %o0, float %ay, i32 1
  call void @llvm.r600.store.swizzle(<4 x float> %o1, i32 0, i32 0)
  ret void
}
declare <4 x float> @llvm.r600.tex(<4 x float>, i32, i32, i32, i32, i32, i32, i32, i32, i32)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
