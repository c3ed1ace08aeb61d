; A depth-compare lookup on texture unit 1 at (u, v) = position / 4 with the reference 0.5.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
  %c = fmul <4 x float> %pos, <float 0.25, float 0.25, float 0.0, float 0.0>
  %r = insertelement <4 x float> %c, float 0.5, i32 3
  %s = call <4 x float> @llvm.r600.texc(<4 x float> %r, i32 0, i32 0, i32 0, i32 1, i32 1, i32 1, i32 1, i32 1, i32 1)
  %sx = extractelement <4 x float> %s, i32 0
  %o = insertelement <4 x float> <float 0.0, float 0.25, float 0.0, float 1.0>, float %sx, i32 0
  call void @llvm.r600.store.swizzle(<4 x float> %o, i32 0, i32 0)
  ret void
}
declare <4 x float> @llvm.r600.texc(<4 x float>, i32, i32, i32, i32, i32, i32, i32, i32, i32)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
