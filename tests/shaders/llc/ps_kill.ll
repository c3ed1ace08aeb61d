; Discards the pixels left of x = 2; the rest take the input colour scaled by v = y / 4.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
  %x = extractelement <4 x float> %pos, i32 0
  %y = extractelement <4 x float> %pos, i32 1
  %d = fsub float %x, 2.0
  call void @llvm.r600.kill(float %d)
  %v = fmul float %y, 0.25
  %r = extractelement <4 x float> %in, i32 0
  %rv = fmul float %r, %v
  %o = insertelement <4 x float> %in, float %rv, i32 0
  call void @llvm.r600.store.swizzle(<4 x float> %o, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.kill(float)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
